// A refusal with its HTTP status and its error code, as the relay answers it.
export class RelayError extends Error {
  constructor(status, code, message = code) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

export function errorBody(code, message) {
  return { error: { code, message } };
}

export const refuse = (status, code, message) => {
  throw new RelayError(status, code, message);
};
