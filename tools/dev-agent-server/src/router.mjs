// Route tables: each route is [method, pattern, handler]; ":name" segments are captured.

export function compileRoutes(routes) {
  return routes.map(([method, pattern, handler]) => ({
    method,
    parts: pattern.split('/').filter((s) => s !== ''),
    handler,
  }));
}

function matchParts(parts, segments) {
  if (parts.length !== segments.length) return null;
  const params = {};
  for (let i = 0; i < parts.length; i++) {
    if (parts[i].startsWith(':')) params[parts[i].slice(1)] = segments[i];
    else if (parts[i] !== segments[i]) return null;
  }
  return params;
}

// Literal segments beat captures, so "/v1/inbox/routing" is not read as an item id.
function specificity(route) {
  return route.parts.map((p) => (p.startsWith(':') ? '0' : '1')).join('');
}

export function findRoute(compiled, method, segments) {
  let best = null;
  let pathKnown = false;
  for (const route of compiled) {
    const params = matchParts(route.parts, segments);
    if (!params) continue;
    pathKnown = true;
    if (route.method !== method) continue;
    if (!best || specificity(route) > specificity(best.route)) best = { route, params };
  }
  return { match: best, pathKnown };
}
