// Every HTTP request and socket message received, in order, for tests to read back.

export class Recorder {
  constructor() {
    this.entries = [];
  }

  http(req, path, body) {
    this.entries.push({
      kind: 'http',
      method: req.method,
      path,
      headers: { ...req.headers },
      body,
    });
  }

  ws(path, headers, message) {
    this.entries.push({ kind: 'ws', method: 'MESSAGE', path, headers: { ...headers }, message });
  }

  clear() {
    this.entries = [];
  }
}
