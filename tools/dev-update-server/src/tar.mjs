// A minimal ustar writer: tests need archives that ordinary tools refuse to make (absolute
// names, "..", links pointing out).
import { gzipSync } from 'node:zlib';

const BLOCK = 512;
const TYPES = { file: '0', hardlink: '1', symlink: '2', dir: '5', fifo: '6' };

function octal(value, width) {
  return value.toString(8).padStart(width - 1, '0') + '\0';
}

function header({ name, type = 'file', mode, size = 0, linkname = '' }) {
  const block = Buffer.alloc(BLOCK);
  const put = (text, offset, width) => {
    const bytes = Buffer.from(text, 'utf8');
    if (bytes.length > width) throw new Error(`tar field too long: ${text}`);
    bytes.copy(block, offset);
  };
  put(name, 0, 100);
  put(octal(mode ?? (type === 'dir' ? 0o755 : 0o644), 8), 100, 8);
  put(octal(0, 8), 108, 8);
  put(octal(0, 8), 116, 8);
  put(octal(size, 12), 124, 12);
  put(octal(1700000000, 12), 136, 12);
  put(TYPES[type], 156, 1);
  put(linkname, 157, 100);
  put('ustar\0', 257, 6);
  put('00', 263, 2);
  block.fill(0x20, 148, 156);
  let sum = 0;
  for (const byte of block) sum += byte;
  put(sum.toString(8).padStart(6, '0') + '\0 ', 148, 8);
  return block;
}

// entries: [{ name, type?, mode?, content?, linkname? }] -> gzip-compressed tar bytes
export function makeTarGz(entries) {
  const parts = [];
  for (const entry of entries) {
    const content = Buffer.from(entry.content ?? '');
    parts.push(header({ ...entry, size: entry.type && entry.type !== 'file' ? 0 : content.length }));
    if (!entry.type || entry.type === 'file') {
      parts.push(content);
      const pad = (BLOCK - (content.length % BLOCK)) % BLOCK;
      parts.push(Buffer.alloc(pad));
    }
  }
  parts.push(Buffer.alloc(BLOCK * 2));
  return gzipSync(Buffer.concat(parts));
}
