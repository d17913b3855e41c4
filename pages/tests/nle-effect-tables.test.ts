// The inspector's effect list is generated from the native effect tables:
// the file the pages import is what the generator makes of the committed
// document, every field the inspector offers carries its table's default,
// range and keyable mark, and a key the inspector's look names is one the
// table has.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { EFFECT_TABLES } from '../src/nle/effects/effect-tables';
import { CAPTION_STYLE, EFFECTS, TEXT_OVERLAY } from '../src/nle/effects/effects-catalogue';

const pages = resolve(import.meta.dirname, '..');
const document = resolve(pages, '../src/nle/document/effect_tables.json');
const generator = join(pages, 'scripts/generate-effects.mjs');
const scratches: string[] = [];

function scratch(): string {
  const folder = mkdtempSync(join(tmpdir(), 'vexlo-effects-'));
  scratches.push(folder);
  return folder;
}

afterEach(() => {
  for (const folder of scratches.splice(0)) rmSync(folder, { recursive: true, force: true });
});

describe('the generated effect tables', () => {
  it('are what the generator makes of the committed document', () => {
    const output = join(scratch(), 'effect-tables.ts');
    execFileSync('node', [generator, document, output]);
    expect(readFileSync(output, 'utf8')).toBe(readFileSync(resolve(pages, 'src/nle/effects/effect-tables.ts'), 'utf8'));
  });

  it('give each offered field its table entry', () => {
    for (const effect of [...EFFECTS, TEXT_OVERLAY]) {
      const table = EFFECT_TABLES[effect.kind];
      expect(table, effect.kind).toBeDefined();
      for (const field of effect.params) {
        const entry = table.find((e) => e.key === field.key);
        expect(entry, `${effect.kind} ${field.key}`).toBeDefined();
        expect(field.default, `${effect.kind} ${field.key}`).toBe(entry!.default);
        if (entry!.type === 'number') {
          expect([field.kind, field.min, field.max, field.animatable]).toEqual(['number', entry!.min, entry!.max, entry!.keyable]);
        }
        if (entry!.type === 'choice') expect(field.choices).toEqual(entry!.choices);
      }
    }
  });

  it('give the caption style its table, entry for entry and in its order', () => {
    const table = EFFECT_TABLES.caption;
    expect(CAPTION_STYLE.params.map((f) => f.key)).toEqual(table.map((e) => e.key));
    for (const field of CAPTION_STYLE.params) {
      const entry = table.find((e) => e.key === field.key)!;
      expect(field.default, field.key).toBe(entry.default);
      if (entry.type === 'number') expect([field.kind, field.min, field.max, field.animatable]).toEqual(['number', entry.min, entry.max, false]);
      if (entry.type === 'choice') expect(field.choices, field.key).toEqual(entry.choices);
    }
  });

  it('write an added entry as its table gives it', () => {
    const folder = scratch();
    const input = join(folder, 'tables.json');
    const tables = JSON.parse(readFileSync(document, 'utf8'));
    tables.effects.find((e: { kind: string }) => e.kind === 'webcam').parameters.push({
      name: 'tilt', type: 'number', default: 0, min: -30, max: 30, keyable: false,
    });
    writeFileSync(input, JSON.stringify(tables));
    execFileSync('node', [generator, input, join(folder, 'effect-tables.ts')]);
    const text = readFileSync(join(folder, 'effect-tables.ts'), 'utf8');
    expect(text).toContain('{"key":"tilt","type":"number","default":0,"min":-30,"max":30,"keyable":false},');
  });

  it('refuse an entry without what its kind of value needs', () => {
    const folder = scratch();
    const input = join(folder, 'tables.json');
    writeFileSync(input, JSON.stringify({ effects: [{ kind: 'zoom', parameters: [{ name: 'scale', type: 'number', default: 1 }] }] }));
    const run = spawnSync('node', [generator, input, join(folder, 'effect-tables.ts')], { encoding: 'utf8' });
    expect(run.status).toBe(1);
    expect(run.stderr).toContain('effect zoom, parameter "scale": no range or keyable mark');
  });
});
