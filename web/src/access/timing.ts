// Periods of the access section, in one place so tests can shorten them.
export interface AccessTiming {
  scrollDelayMs: number;
  cloudPollMs: number;
  catalogPollMs: number;
}

export const ACCESS_TIMING: AccessTiming = { scrollDelayMs: 30, cloudPollMs: 5000, catalogPollMs: 2500 };
