// Whether this computer has a graphics card the export could encode with,
// as the page's own view of the machine's graphics tells it: the program
// draws its windows without one (no WebGL, or WebGL drawn by the processor)
// exactly when the machine has no graphics card's render node.
const SOFTWARE_RENDERERS = /llvmpipe|softpipe|swrast|software|swiftshader/i;

export function rendererHasGraphicsCard(renderer: string | null): boolean {
  return renderer !== null && renderer !== '' && !SOFTWARE_RENDERERS.test(renderer);
}

// The renderer's name, or null without WebGL.
function webglRenderer(): string | null {
  try {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl) return null;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return typeof name === 'string' ? name : null;
  } catch {
    return null;
  }
}

let known: boolean | null = null;

export function hasGraphicsCard(): boolean {
  if (known === null) known = rendererHasGraphicsCard(webglRenderer());
  return known;
}
