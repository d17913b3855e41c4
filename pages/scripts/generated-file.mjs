// The one way the pages' generated tables are written: a document the
// native side checks its own table against is read, the list under `key`
// handed to the generator, and its text written only when it changed (so
// builds that watch the file stay done), through a temporary file and a
// rename so a reader never sees half of it.
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';

export function generateFrom(input, output, key, fail, render) {
  let document;
  try {
    document = JSON.parse(readFileSync(input, 'utf8'));
  } catch (error) {
    fail(error instanceof Error ? error.message : String(error));
  }
  if (!Array.isArray(document?.[key])) fail(`it has no "${key}" list`);
  const text = render(document[key]);
  if (!existsSync(output) || readFileSync(output, 'utf8') !== text) {
    const temporary = `${output}.${process.pid}.tmp`;
    writeFileSync(temporary, text);
    renameSync(temporary, output);
  }
}
