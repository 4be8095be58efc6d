export interface ArtifactEntry {
  path: string;
  name: string;
  kind: string;
  size: number;
  modified_at: number;
  abs_path?: string;
}

export interface FolderEntry {
  name: string;
  dir: boolean;
  size?: number;
}

export interface ArtifactContent {
  kind: string;
  content?: string;
  data_url?: string;
  entries?: FolderEntry[];
  error?: string;
}
