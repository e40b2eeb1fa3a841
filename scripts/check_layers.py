#!/usr/bin/env python3
"""Checks that the source folders depend one way.

Each folder of src/ has a level; a file may include only headers of its own
folder, of lower levels, and the public headers (include/velmor/). Folders of
one level (objects and filters) may not include each other both ways: only
filters may include objects. The trace is in api/ but sits at the bottom with
the error helpers, so it may include only what the bottom may.

The tool (tools/) is a caller like any other: it may include the public
headers, its own headers and the host library's header (moska.h, the host
character codes it converts as the host), nothing of src/.

usage: check_layers.py [SRC_DIR]   (prints every include that points upward; exit 1 when any)
"""
import os
import re
import sys

LEVELS = {
    'api': 8,
    'doc': 7,
    'content': 6,
    'fonts': 5,
    'fontmatch': 4,
    'filters': 3,  # a stream is an object: filters sit on objects
    'objects': 2,
    'base': 1,
    'host': 0.5,
    'platform': 0,
}
# Files that sit at another level than their folder.
FILE_LEVELS = {
    'api/pd_trace.h': 1,
    'api/pd_trace.cpp': 1,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def level_of(path):
    if path in FILE_LEVELS:
        return FILE_LEVELS[path]
    return LEVELS.get(path.split('/')[0])


# The headers the tool may include besides the public ones and its own.
TOOL_HOST_HEADERS = {'moska.h'}


def check_tools(tools, include, bad):
    for name in sorted(os.listdir(tools)):
        if not name.endswith(('.h', '.cpp')):
            continue
        with open(os.path.join(tools, name), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target.startswith('velmor/') and os.path.exists(os.path.join(include, target)):
                    continue
                if os.path.exists(os.path.join(tools, target)) or target in TOOL_HOST_HEADERS:
                    continue
                bad.append('tools/%s:%d: includes "%s", which is no public header' % (name, number, target))


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    src = os.path.normpath(src)
    bad = []
    tools = os.path.join(src, '..', 'tools')
    if os.path.isdir(tools):
        check_tools(tools, os.path.join(src, '..', 'include'), bad)
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src)
            own = level_of(rel)
            if own is None:
                bad.append('%s: a folder without a level' % rel)
                continue
            with open(full, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target.startswith('velmor/'):
                        continue  # the public headers
                    if not os.path.exists(os.path.join(src, target)):
                        if '/' in target:
                            bad.append('%s:%d: includes "%s", which is not in src/' % (rel, number, target))
                        continue  # a header beside the file (host libraries)
                    other = level_of(target)
                    if other is None:
                        bad.append('%s:%d: includes "%s" of a folder without a level' % (rel, number, target))
                    elif other > own or (other == own and target.split('/')[0] != rel.split('/')[0]):
                        bad.append('%s:%d: includes "%s" (level %s above %s)' % (rel, number, target, other, own))
    for line in bad:
        print(line)
    if bad:
        print('%d includes point upward' % len(bad))
        return 1
    print('folders depend one way')
    return 0


if __name__ == '__main__':
    sys.exit(main())
