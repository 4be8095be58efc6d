/**
 * Session rail: progress, artifacts, and the artifact viewer when a file is open.
 *
 * <SessionRail
 *   active={boolean}            // rail shown (session view open, not the chat agent, not hidden)
 *   sessionId={string}
 *   refreshKey={number}         // the transcript's artifact refresh counter
 *   toolNames={string[]}        // names of all tool items
 *   todo={{content, status}[]}  // the plan list
 *   running={boolean}
 *   showArtifacts={boolean}     // true for the main agent
 *   onPreviewChange={(open) => …}   // true while a file is open (rail widens to min(62vw, 960px))
 *   access={<AccessSection …/>}     // optional: drawn below the sections
 * />
 * While active it listens to "vyx-open-artifact" (detail.path) and opens the matching file.
 */
import './railColumn.css';
import './rail.css';
export { SessionRail, type SessionRailProps, type TodoEntry } from './SessionRail';
export { findArtifact, entryFromPath } from './findArtifact';
