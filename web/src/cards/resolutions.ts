// The resolution texts the agent server expects for each inbox answer.
export const RESOLUTION = {
  allow: 'allow',
  allowEveryTime: 'always_task',
  deny: 'deny',
  seen: 'seen',
  grant: (path: string, writable: boolean) => JSON.stringify({ granted: true, path, writable }),
  denyFolder: () => JSON.stringify({ granted: false }),
  approvePlan: () => JSON.stringify({ approved: true, mode: 'interactive' }),
  rejectPlan: () => JSON.stringify({ approved: false, feedback: '' }),
} as const;
