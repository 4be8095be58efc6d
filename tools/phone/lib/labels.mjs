// Domain-separation labels agreed with the desktop; their lengths are part of the protocol.
export const SESSION_HASH_LABEL = 'tenvora-remote/session-hash/v1'; // 30
export const TYPE_HASH_LABEL = 'tenvora-remote/type-hash/v1'; // 27
export const LINK_SALT_LABEL = 'tenvora-remote/link-salt/v1'; // 27
export const LINK_KEY_LABEL = 'tenvora-remote/link-key/v1'; // 26
export const AAD_LABEL = 'tenvora-remote/aad/v1'; // 21
export const ENVELOPE_SIGNATURE_LABEL = 'tenvora-remote/envelope-signature/v1'; // 36
export const RELAY_AUTH_LABEL = 'tenvora-relay/auth/v1'; // 21
export const ENVELOPE_MAGIC = Buffer.from('TVR1', 'ascii');
export const ARTIFACT_CONTEXT_LABEL = 'tenvora-remote/artifact-context/v1'; // 34
export const ARTIFACT_SALT_LABEL = 'tenvora-remote/artifact-salt/v1'; // 31
export const ARTIFACT_KEY_LABEL = 'tenvora-remote/artifact-key/v1'; // 30
export const ARTIFACT_CHUNK_LABEL = 'tenvora-remote/artifact-chunk/v1'; // 32
export const ARTIFACT_MAGIC = Buffer.from('TVA1', 'ascii');
