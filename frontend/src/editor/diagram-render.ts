/**
 * Diagrams drawn by Mermaid. This module and Mermaid are loaded only when a
 * document shows a ```mermaid block.
 */
import mermaid from 'mermaid';

export type Drawn = { svg: string; error?: undefined } | { svg?: undefined; error: string };

let ready = false;
let next = 0;

/** The diagram's SVG, or Mermaid's message for a text it cannot draw. */
export async function drawDiagram(source: string): Promise<Drawn> {
  if (!ready) {
    // "strict": labels are sanitised and the diagram cannot run script or follow click handlers.
    mermaid.initialize({ startOnLoad: false, securityLevel: 'strict' });
    ready = true;
  }
  try {
    const { svg } = await mermaid.render(`inkrove-diagram-${next++}`, source);
    return { svg };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}
