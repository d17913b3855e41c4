// The pages' table of native commands is generated from the document the
// native table is checked against, and a page that calls a command by a
// name the table no longer has does not build.
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const pages = resolve(import.meta.dirname, '..');
const document = resolve(pages, '../src/commands/page_commands.json');
const generator = join(pages, 'scripts/generate-commands.mjs');
const scratches: string[] = [];

function scratch(): string {
  const folder = mkdtempSync(join(tmpdir(), 'vexlo-pages-'));
  scratches.push(folder);
  return folder;
}

afterEach(() => {
  for (const folder of scratches.splice(0)) rmSync(folder, { recursive: true, force: true });
});

describe('the generated command table', () => {
  it('writes each command with its arguments and reply', () => {
    const folder = scratch();
    const input = join(folder, 'table.json');
    writeFileSync(
      input,
      JSON.stringify({
        commands: [
          { name: 'get_thing', arguments: [], reply: 'Reply', exact: false },
          {
            name: 'set_thing',
            arguments: [
              { key: 'text', type: 'string', optional: false },
              { key: 'ids', type: 'number[] | null', optional: true },
            ],
            reply: 'null',
            exact: true,
          },
        ],
      }),
    );
    execFileSync('node', [generator, input, join(folder, 'commands.ts')]);
    const lines = readFileSync(join(folder, 'commands.ts'), 'utf8').split('\n');
    expect(lines).toContain('  get_thing: { args: Record<string, never>; reply: Reply };');
    expect(lines).toContain('  set_thing: { args: { text: string; ids?: number[] | null }; reply: null };');
    expect(lines).toContain('export type CommandName = keyof Commands;');
  });

  it('refuses a document whose command name is not a name', () => {
    const folder = scratch();
    const input = join(folder, 'table.json');
    writeFileSync(input, JSON.stringify({ commands: [{ name: "x'; y", arguments: [], reply: 'null' }] }));
    const run = spawnSync('node', [generator, input, join(folder, 'commands.ts')], { encoding: 'utf8' });
    expect(run.status).toBe(1);
    expect(run.stderr).toContain(`the command name "x'; y" is not a name`);
  });

  // The pages are copied with the table's document, one command the
  // settings page calls is renamed in the copy, and the copy's type check
  // fails naming the old name; an argument of a command the settings
  // controls call through their port takes another type in the copy, and
  // the check fails at that call too. The copy checks the settings window's entry
  // and every source it imports with the pages' own options; the other
  // pages and the tests' files add nothing to what a renamed command of the
  // settings page breaks, so they are left out of the copy's check.
  it('fails the pages type check when a called command is renamed', () => {
    const folder = scratch();
    for (const part of ['src', 'scripts', 'package.json']) cpSync(join(pages, part), join(folder, part), { recursive: true });
    const options = JSON.parse(readFileSync(join(pages, 'tsconfig.json'), 'utf8'));
    writeFileSync(join(folder, 'tsconfig.json'), JSON.stringify({ ...options, include: ['src/main.ts'] }));
    symlinkSync(join(pages, 'node_modules'), join(folder, 'node_modules'));
    const renamed = readFileSync(document, 'utf8').replace('"name":"get_settings"', '"name":"get_settings_renamed"');
    expect(renamed).toContain('get_settings_renamed');
    const argument = '{"key":"kind","optional":false,"type":"string"}],"exact":false,"name":"list_video_audio_devices"';
    expect(renamed).toContain(argument);
    const retyped = renamed.replace(argument, argument.replace('"type":"string"', '"type":"number"'));
    writeFileSync(join(folder, 'page_commands.json'), retyped);
    execFileSync('node', [join(folder, 'scripts/generate-commands.mjs'), join(folder, 'page_commands.json')]);
    expect(readFileSync(join(folder, 'src/bridge/commands.ts'), 'utf8')).toContain('get_settings_renamed');
    const check = spawnSync(join(folder, 'node_modules/.bin/tsc'), ['--noEmit', '-p', folder], { encoding: 'utf8' });
    expect(check.status).not.toBe(0);
    expect(check.stdout).toMatch(/error TS\d+: Argument of type '"get_settings"' is not assignable/);
    expect(check.stdout).toMatch(/src\/settings\/controls\.ts\(\d+,\d+\): error TS\d+: Type '[^']+' is not assignable to type 'number'/);
  }, 180_000);
});
