#!/usr/bin/env python3
"""Turns a translator's grouped sheet into a flat catalog file, refusing one that misses a key.

Sheet format: "## prefix" starts a group; each line "suffix = "text"" holds one message (JSON string).
Usage: write-locale.py <english.json> <out.json>  < sheet
"""
import json
import re
import sys

english_path, out_path = sys.argv[1], sys.argv[2]
english = json.load(open(english_path, encoding='utf-8'))
messages = {}
prefix = None
for number, line in enumerate(sys.stdin.read().splitlines(), 1):
    if not line.strip():
        continue
    if line.startswith('## '):
        prefix = line[3:].strip()
        continue
    suffix, _, value = line.partition(' = ')
    key = f'{prefix}.{suffix.strip()}' if prefix else suffix.strip()
    try:
        messages[key] = json.loads(value)
    except json.JSONDecodeError as error:
        sys.exit(f'line {number}: {error}: {line}')

placeholders = lambda text: sorted(re.findall(r'\{([A-Za-z0-9_]+)\}', text))
missing = [k for k in english if k not in messages]
extra = [k for k in messages if k not in english]
bad = [k for k in english if k in messages and (not messages[k] or placeholders(messages[k]) != placeholders(english[k]))]
same = [k for k in english if messages.get(k) == english[k] and not re.fullmatch(r'[\W\d_]*|Tenvora|MCP|Gmail|Slack|GitHub', english[k])]
if missing or extra or bad:
    sys.exit(f'missing {missing}\nextra {extra}\nplaceholders {bad}')
if same:
    print(f'note: same as English: {same}', file=sys.stderr)
ordered = {k: messages[k] for k in english}
with open(out_path, 'w', encoding='utf-8') as out:
    json.dump(ordered, out, ensure_ascii=False, indent=2)
    out.write('\n')
print(f'{out_path}: {len(ordered)} messages')
