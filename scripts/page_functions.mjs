// The named functions of the pages' TypeScript, for check_code_size.py: each
// function declaration, class or object method, constructor, accessor, and
// arrow function or function expression given a name (a variable, a class
// field, an object member). A callback passed in place has no name: it is part
// of the function holding it, as a C++ lambda is.
//
//   node page_functions.mjs ROOT < list of files relative to ROOT
//
// Prints one JSON line per function: {"path", "line", "start", "end", "name"},
// where line is the line of its name, and start and end the lines of its
// body's opening and closing braces (of the expression, for an arrow function
// without braces). The TypeScript compiler reads the files: a regular
// expression cannot tell where a function ends.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(new URL('../pages/package.json', import.meta.url));
const ts = require('typescript');

function nameOf(node) {
  const name = node.name;
  if (!name) return null;
  if (ts.isIdentifier(name) || ts.isPrivateIdentifier(name) || ts.isStringLiteral(name) || ts.isNumericLiteral(name)) return name.text;
  return name.getText();
}

function ownerOf(node) {
  const parent = node.parent;
  if (parent && (ts.isClassDeclaration(parent) || ts.isClassExpression(parent)) && parent.name) return parent.name.text;
  return null;
}

// The name a function is known by, or null for one passed in place.
function functionName(node) {
  if (ts.isFunctionDeclaration(node)) return node.name ? node.name.text : 'default';
  if (ts.isConstructorDeclaration(node)) return `${ownerOf(node) ?? '(class)'}.constructor`;
  if (ts.isMethodDeclaration(node) || ts.isGetAccessorDeclaration(node) || ts.isSetAccessorDeclaration(node)) {
    const owner = ownerOf(node);
    return owner ? `${owner}.${nameOf(node)}` : nameOf(node);
  }
  if (ts.isArrowFunction(node) || ts.isFunctionExpression(node)) {
    const parent = node.parent;
    if (ts.isVariableDeclaration(parent) && ts.isIdentifier(parent.name)) return parent.name.text;
    if (ts.isPropertyDeclaration(parent)) {
      const owner = ownerOf(parent);
      return owner ? `${owner}.${nameOf(parent)}` : nameOf(parent);
    }
    if (ts.isPropertyAssignment(parent)) return nameOf(parent);
    if (ts.isFunctionExpression(node) && node.name) return node.name.text;
  }
  return null;
}

function measure(root, path) {
  const text = readFileSync(join(root, path), 'utf8');
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const lineOf = (pos) => file.getLineAndCharacterOfPosition(pos).line + 1;
  const visit = (node) => {
    if (ts.isFunctionLike(node) && node.body) {
      const name = functionName(node);
      if (name !== null) {
        const at = node.name ?? node;
        const row = { path, line: lineOf(at.getStart(file)), start: lineOf(node.body.getStart(file)), end: lineOf(node.body.end), name };
        process.stdout.write(JSON.stringify(row) + '\n');
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
}

const root = process.argv[2];
const listing = readFileSync(0, 'utf8').split('\n').filter((line) => line.endsWith('.ts'));
for (const path of listing) measure(root, path);
