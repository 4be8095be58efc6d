/**
 * Artifact viewer (used by the rail; usable alone).
 *
 * <ArtifactViewer sessionId={string} entry={ArtifactEntry} onClose={() => …} onOpenPath={(path) => …} />
 * Reads the content with readArtifact and previews html (opaque-origin sandbox), markdown, image,
 * pdf (pdf.js, lazy, own worker), csv/tsv, sheet (SheetJS in a Web Worker, lazy), folder, office.
 */
import './viewer.css';
export { ArtifactViewer, type ArtifactViewerProps } from './ArtifactViewer';
export type { ArtifactEntry, ArtifactContent } from './artifactTypes';
export { kindFromName, formatSize, formatTime } from './artifactFormat';
export { parseDelimited } from './table/parseDelimited';
