// A reply other than 200 JSON: another status, or raw bytes.
export class Reply {
  constructor(status, json, raw) {
    this.status = status;
    this.json = json;
    this.raw = raw;
  }
}
