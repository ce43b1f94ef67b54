#!/usr/bin/env python3
"""Checks that the guide and the READMEs name only what exists.

Reads docs/*.md, README.md and the README.md of every top folder, and in
them every `code span`:
  - a path (`engine/story/src/edit_list_reader.cpp`, `docs/`) must exist,
    from the top, from the page's folder or from a folder the same list item,
    table row or paragraph names (`web/` beside `lib-desktop-player`); a bare
    file name (`com.kavex.pages.json`) anywhere; build outputs (`build/...`)
    are not checked;
  - a function (`Class::method()`, `name()`) must appear as a definition or
    call in the sources; in the guide (docs/architecture.md) in one of the
    files, or below one of the folders, that the same list item or paragraph
    names, so that a road step follows its function when it moves;
  - a bus topic (`kavex/media/command/mediaadd`) must be written in a source
    file; one with placeholders (`kavex/exporter_worker/<job>/status/progress`)
    must have each of its fixed words there;
  - any other name with a capital or an underscore (`KXMsgAddMediaReq`,
    `$KAVEX_MOUNTINFO`) must be a word of some source file.
Each picture docs/NAME.svg must say it was made from the current docs/NAME.dot
(scripts/render-docs.sh writes that line).

Usage: check_docs.py REPOSITORY_ROOT. Prints one line per name that is gone
and exits 1, or exits 0.
"""
import hashlib
import os
import re
import sys

SOURCE_ENDINGS = ('.c', '.cc', '.cpp', '.h', '.hpp', '.js', '.html', '.css', '.py', '.sh', '.cmake', '.txt',
                  '.json', '.rules', '.dot', '.qrc', '.in')
SKIP_FOLDERS = {'.git', 'node_modules', '__pycache__'}
PATH_ENDINGS = SOURCE_ENDINGS + ('.md', '.svg', '.png')
GUIDE = os.path.join('docs', 'architecture.md')


def skipped_folder(root, name):
    return name in SKIP_FOLDERS or (root == '.' and name.startswith('build'))


def source_files(repo):
    out = []
    for root, dirs, files in os.walk(repo):
        rel = os.path.relpath(root, repo)
        dirs[:] = [d for d in dirs if not skipped_folder(rel, d)]
        for f in files:
            if f.endswith(SOURCE_ENDINGS) or f == 'CMakeLists.txt':
                out.append(os.path.join(root, f))
    return out


def doc_files(repo):
    docs = [os.path.join(repo, 'README.md')]
    docs_dir = os.path.join(repo, 'docs')
    if os.path.isdir(docs_dir):
        docs += sorted(os.path.join(docs_dir, f) for f in os.listdir(docs_dir) if f.endswith('.md'))
    for entry in sorted(os.listdir(repo)):
        readme = os.path.join(repo, entry, 'README.md')
        if not skipped_folder('.', entry) and os.path.isfile(readme):
            docs.append(readme)
    return [d for d in docs if os.path.isfile(d)]


def blocks(text):
    """List items and paragraphs, each with its first line number."""
    out, lines, start = [], [], 0
    for number, line in enumerate(text.split('\n'), 1):
        starts_item = re.match(r'\s*(\d+\.|-|\|)\s', line) is not None
        if not line.strip() or (starts_item and lines):
            if lines:
                out.append((start, '\n'.join(lines)))
            lines = []
        if line.strip():
            if not lines:
                start = number
            lines.append(line)
    if lines:
        out.append((start, '\n'.join(lines)))
    return out


def spans(block):
    # Code spans; fenced blocks (commands) are left alone.
    return re.findall(r'`([^`\n]+)`', re.sub(r'```.*?```', '', block, flags=re.S))


def classify(span):
    s = span.strip()
    if s.startswith(('kavex/', '.../')):
        return 'topic', s
    fn = re.match(r'^([A-Za-z_][\w:.]*)\(\)$', s)
    if fn:
        return 'function', fn.group(1)
    if ' ' in s or s.startswith(('-', '/', '$XDG', '~', 'http')) or re.search(r'[*=<>{}"\'\\]', s):
        return ('word', s[1:]) if re.match(r'^\$[A-Z][A-Z0-9_]+$', s) else ('other', s)
    if '/' in s or s.endswith(PATH_ENDINGS):
        return 'path', s
    if re.match(r'^\$?[A-Za-z_]\w+$', s) and re.search(r'[A-Z_]', s):
        return 'word', s.lstrip('$')
    return 'other', s


class Sources:
    def __init__(self, repo):
        self.repo = repo
        self.texts = {}
        for f in source_files(repo):
            try:
                with open(f, encoding='utf-8', errors='replace') as handle:
                    self.texts[f] = handle.read()
            except OSError:
                pass
        self.everything = '\n'.join(self.texts.values())
        self._words = None
        self._names = None

    def names(self):
        # Every file and folder name of the tree, for bare file names.
        if self._names is None:
            self._names = set()
            for root, dirs, files in os.walk(self.repo):
                rel = os.path.relpath(root, self.repo)
                dirs[:] = [d for d in dirs if not skipped_folder(rel, d)]
                self._names.update(dirs)
                self._names.update(files)
        return self._names

    def words(self):
        if self._words is None:
            self._words = set(re.findall(r'\w+', self.everything))
        return self._words

    def under(self, paths):
        out = []
        for p in paths:
            full = os.path.normpath(os.path.join(self.repo, p))
            if os.path.isfile(full):
                out.append(self.texts.get(full) or open(full, encoding='utf-8', errors='replace').read())
            elif os.path.isdir(full):
                out += [t for f, t in self.texts.items() if f.startswith(full + os.sep)]
        return out


def function_found(name, texts):
    parts = [p for p in re.split(r'::|\.', name) if p]
    last = parts[-1]
    call = re.compile(r'\b' + re.escape(last) + r'\s*(\(|=\s*function\b)')
    for text in texts:
        if call.search(text) and all(re.search(r'\b' + re.escape(p) + r'\b', text) for p in parts[:-1]):
            return True
    return False


def topic_found(topic, sources):
    if '<' not in topic and '...' not in topic:
        return topic in sources.everything
    fixed = [w for w in re.split(r'<[^>]*>|\.\.\.|/', topic) if w]
    return all(w in sources.words() for w in fixed)


def path_found(value, repo, here, folders, sources):
    if value.startswith('build/'):
        return True
    for base in [repo, os.path.join(repo, here)] + [os.path.join(repo, f) for f in folders]:
        if os.path.exists(os.path.join(base, value)):
            return True
    return '/' not in value.rstrip('/') and value.rstrip('/') in sources.names()


def check_pictures(repo):
    problems = []
    docs_dir = os.path.join(repo, 'docs')
    if not os.path.isdir(docs_dir):
        return problems
    for f in sorted(os.listdir(docs_dir)):
        if not f.endswith('.dot'):
            continue
        source = os.path.join(docs_dir, f)
        picture = source[:-4] + '.svg'
        digest = hashlib.sha256(open(source, 'rb').read()).hexdigest()
        if not os.path.isfile(picture):
            problems.append('docs/%s: no picture docs/%s (bash scripts/render-docs.sh)' % (f, os.path.basename(picture)))
        elif ('sha256 ' + digest) not in open(picture, encoding='utf-8', errors='replace').read(2048):
            problems.append('docs/%s: not made from the current docs/%s (bash scripts/render-docs.sh)'
                            % (os.path.basename(picture), f))
    return problems


def check(repo):
    sources = Sources(repo)
    problems = check_pictures(repo)
    for doc in doc_files(repo):
        rel = os.path.relpath(doc, repo)
        here = os.path.dirname(rel)
        text = open(doc, encoding='utf-8').read()
        # Links between pages: [text](page.md) must lead somewhere.
        for number, line in enumerate(text.split('\n'), 1):
            for target in re.findall(r'\]\(([^)#\s]+)\)', line):
                if not re.match(r'^[a-z]+:', target) and not os.path.exists(os.path.join(repo, here, target)):
                    problems.append('%s:%d: link to %s, which does not exist' % (rel, number, target))
        for number, block in blocks(text):
            found = [classify(s) for s in spans(block)]
            named = [v.rstrip('/') for k, v in found if k == 'path' and os.path.exists(os.path.join(repo, v))]
            folders = [v.rstrip('/') for k, v in found
                       if k in ('path', 'other') and v.strip('/') and os.path.isdir(os.path.join(repo, v))]
            strict = rel == GUIDE and named
            scope = sources.under(named) if strict else list(sources.texts.values())
            for kind, value in found:
                if kind == 'path' and not path_found(value, repo, here, folders, sources):
                    problems.append('%s:%d: `%s` does not exist' % (rel, number, value))
                elif kind == 'function' and not function_found(value, scope):
                    where = ' in ' + ', '.join(named) if strict else ''
                    problems.append('%s:%d: `%s()` is not found%s' % (rel, number, value, where))
                elif kind == 'topic' and not topic_found(value, sources):
                    problems.append('%s:%d: topic `%s` is in no source file' % (rel, number, value))
                elif kind == 'word' and value not in sources.words():
                    problems.append('%s:%d: `%s` is in no source file' % (rel, number, value))
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split('\n\n')[-1].split('\n')[0])
        return 2
    problems = check(os.path.abspath(argv[1]))
    for p in problems:
        print(p)
    if problems:
        print('check_docs: %d name(s) in the guide or the READMEs are gone; fix the page in the same change'
              % len(problems))
        return 1
    print('check_docs: every name in the guide and the READMEs exists')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
