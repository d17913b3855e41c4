// The pages' modules form no import circle: a circle makes the order in
// which modules start depend on which one a page happens to load first.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

type Graph = Map<string, string[]>;

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.ts$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

// Relative imports only: packages cannot import the pages back.
function target(from: string, specifier: string): string | undefined {
  if (!specifier.startsWith('.')) return undefined;
  const base = resolve(dirname(from), specifier);
  return [base, `${base}.ts`, join(base, 'index.ts')].find((p) => p.endsWith('.ts') && existsSync(p));
}

function graphOf(files: Map<string, string>): Graph {
  const graph: Graph = new Map();
  for (const [path, text] of files) {
    const imports = ts.preProcessFile(text, true, false).importedFiles;
    graph.set(path, imports.map((i) => target(path, i.fileName)).filter((p): p is string => p !== undefined && files.has(p)));
  }
  return graph;
}

// Every circle once, as the path that closes it, found by a depth-first walk.
function circles(graph: Graph): string[][] {
  const found: string[][] = [];
  const state = new Map<string, 'open' | 'done'>();
  const stack: string[] = [];
  const visit = (node: string) => {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') found.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(node, 'done');
  };
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return found;
}

const root = resolve(import.meta.dirname, '../src');

describe('import circles', () => {
  it('finds none in the pages', () => {
    const files = new Map(sources(root).map((p) => [p, readFileSync(p, 'utf8')] as const));
    const named = circles(graphOf(files)).map((c) => c.map((p) => relative(root, p)).join(' -> '));
    expect(named).toEqual([]);
  });

  it('names a circle, type-only imports included', () => {
    const files = new Map([
      ['/s/a.ts', "import { b } from './b';"],
      ['/s/b.ts', "import type { C } from './c';"],
      ['/s/c.ts', "export type C = 1; import { a } from './a';"],
      ['/s/d.ts', "import { a } from './a';"],
    ]);
    const graph: Graph = new Map();
    for (const [path, text] of files) {
      const imports = ts.preProcessFile(text, true, false).importedFiles.map((i) => resolve(dirname(path), i.fileName) + '.ts');
      graph.set(path, imports);
    }
    expect(circles(graph)).toEqual([['/s/a.ts', '/s/b.ts', '/s/c.ts', '/s/a.ts']]);
  });
});
