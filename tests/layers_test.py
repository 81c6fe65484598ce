#!/usr/bin/env python3
"""Holds the layers: platform < values < regex < compiler < exec < driver,
with dos/ on values. Every #include "..." of the sources must name a file of
its own folder or of a folder its row of ALLOWED lists; the few edges the
shared data force stand in EXCEPTIONS, each with its reason, and an exception
no include uses any more fails too. With a build folder it also checks that
the platform archives call nothing the core defines.

Usage: layers_test.py SOURCE_DIR [BUILD_DIR]
"""

import os
import re
import subprocess
import sys

CORE = ['values', 'regex', 'compiler', 'exec', 'driver', 'dos']
PLATFORM = ['platform', 'platform/dos', 'platform/win']
EVERYTHING = CORE + PLATFORM + ['generated']

# Folder -> the folders its files may include besides its own.
ALLOWED = {
    'platform': [],
    'platform/dos': ['platform'],
    'platform/win': ['platform'],
    'values': ['platform'],
    'dos': ['values', 'platform'],
    'regex': ['values', 'platform'],
    'compiler': ['regex', 'dos', 'values', 'platform', 'generated'],
    'exec': ['compiler', 'regex', 'dos', 'values', 'platform'],
    'driver': ['exec', 'compiler', 'regex', 'dos', 'values', 'platform'],
    'bench': EVERYTHING,
    'tests': EVERYTHING,
}

# The upward edges that shared data force: (file, include, reason).
EXCEPTIONS = [
    ('values/str.cpp', 'compiler/tree/expr.h',
     'an interpolation template STR owns its EXPR list and releases it'),
    ('values/str.cpp', 'compiler/tree/spat.h',
     'reset walks the patterns (SPAT) of a package to clear their used marks'),
    ('values/stab.cpp', 'compiler/tree/construct.h',
     'releasing a symbol releases the SUBR in its subroutine slot'),
    ('values/stab.cpp', 'compiler/tree/cmd.h',
     "unqualified names go to the current statement's package; the "
     "single-use warning gives each name's line to the current statement"),
    ('values/magic.cpp', 'compiler/tree/cmd.h',
     'a breakpoint sets the short-cut kind of the statement (CMD) its line '
     'value is tied to'),
    ('values/magic.cpp', 'exec/run/save.h',
     'magic local: localizing $. and a glob assignment save through the '
     'save stack'),
    ('values/signal.cpp', 'exec/run/save.h',
     'the signal dispatcher unwinds the save stack to where the handler '
     'call began'),
    ('compiler/parse/actions.cpp', 'exec/run/save.h',
     'a block ends by unwinding the save stack to its start, and a package '
     'declaration saves the current package there'),
    ('compiler/lex/keywords.cpp', 'exec/run/save.h',
     'sub saves the subroutine start line and name on the save stack until '
     'the body is closed'),
]

# Headers the build makes (cmake/parse_tables.cmake).
GENERATED = {'parse_tables.h'}

SOURCE_ENDINGS = ('.cpp', '.h')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIP_DIRS = {'.git'}


def folder_of(path):
    """The row of ALLOWED that a repository path belongs to, or None."""
    parts = path.split('/')
    if parts[0] == 'platform' and len(parts) > 2 and parts[1] in ('dos', 'win'):
        return 'platform/' + parts[1]
    return parts[0] if len(parts) > 1 and parts[0] in ALLOWED else None


def sources(root):
    for top in sorted(os.listdir(root)):
        base = os.path.join(root, top)
        if not os.path.isdir(base) or top in SKIP_DIRS or top.startswith('build'):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
            for name in sorted(filenames):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def resolve(root, path, target):
    """The repository path an include names ('generated' for a built
    header), or None when it names nothing."""
    here = os.path.normpath(os.path.join(os.path.dirname(path), target))
    if os.path.isfile(os.path.join(root, here)):
        return here
    if os.path.isfile(os.path.join(root, target)):
        return os.path.normpath(target)
    if target in GENERATED:
        return 'generated'
    return None


def check_includes(root):
    problems = []
    used = set()
    exceptions = {(f, i): why for f, i, why in EXCEPTIONS}
    for path in sources(root):
        own = folder_of(path)
        if own is None:
            problems.append('%s: folder %s has no row in the layer table'
                            % (path, path.split('/')[0]))
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            lines = f.read().split('\n')
        for n, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            named = resolve(root, path, target)
            if named is None:
                problems.append('%s:%d: #include "%s" names no file' % (path, n, target))
                continue
            to = 'generated' if named == 'generated' else folder_of(named)
            if to == own or to in ALLOWED[own]:
                continue
            if (path, target) in exceptions:
                used.add((path, target))
                continue
            problems.append('%s:%d: #include "%s": %s may not include %s'
                            % (path, n, target, own, to))
    for key in exceptions:
        if key not in used:
            problems.append('%s: the exception for #include "%s" is no longer '
                            'needed; drop it from the table' % key)
    return problems


def defined_symbols(archive, strong_only):
    out = subprocess.run(['nm', '--defined-only', archive], capture_output=True,
                         text=True, check=True).stdout
    kinds = 'TDBR' if strong_only else 'TDBRVWGSiu'
    return {f[2] for f in (l.split() for l in out.splitlines())
            if len(f) == 3 and f[1] in kinds}


def undefined_symbols(archive):
    out = subprocess.run(['nm', '--undefined-only', archive], capture_output=True,
                         text=True, check=True).stdout
    return {f[1] for f in (l.split() for l in out.splitlines())
            if len(f) == 2 and f[0] == 'U'}


def check_platform_calls(build):
    """The platform never calls back into the core: no symbol a platform
    archive leaves undefined is one the core defines."""
    core = os.path.join(build, 'libvosk_core.a')
    if not os.path.isfile(core):
        return ['%s: not built' % core]
    core_defs = defined_symbols(core, strong_only=True)
    problems = []
    for plat in ('plat_dos', 'plat_win'):
        archive = os.path.join(build, 'lib%s.a' % plat)
        if not os.path.isfile(archive):
            problems.append('%s: not built' % archive)
            continue
        calls = undefined_symbols(archive) - defined_symbols(archive, False)
        for sym in sorted(calls & core_defs):
            name = subprocess.run(['c++filt', sym], capture_output=True,
                                  text=True).stdout.strip() or sym
            problems.append('%s calls %s, which the core defines' % (plat, name))
    return problems


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    problems = check_includes(argv[1])
    if len(argv) == 3:
        problems += check_platform_calls(argv[2])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
