// Whether this computer has a graphics card the export could encode with.
// The program's window host says so (a page's own WebGL names no real
// renderer); a host that does not say is taken to have one, as before.
export function hostSaysGraphicsCard(said: unknown): boolean {
  return said !== false;
}

export function hasGraphicsCard(): boolean {
  return hostSaysGraphicsCard((window as { __VEXLO_GPU__?: unknown }).__VEXLO_GPU__);
}
