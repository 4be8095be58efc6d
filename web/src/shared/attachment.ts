/** A file attached to a user message, as the composer sends it and the history stores it. */
export interface Attachment {
  kind: 'image' | 'pdf' | 'text';
  name: string;
  mime: string;
  data_url?: string;
  text?: string;
}
