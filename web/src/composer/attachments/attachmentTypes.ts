export interface Attachment {
  kind: 'image' | 'pdf' | 'text';
  name: string;
  mime: string;
  data_url?: string;
  text?: string;
}
