// The editor JSON the backend gave for real corpus nodes and hand-made documents
// (test/fixtures/record.mjs), with its character and page counts.
import fixtures from "../fixtures/editor-fixtures.json";

export interface FixtureNode {
  name: string;
  why: string;
  chars: number;
  pages20x20: number;
  text: string;
}

export const NODES: FixtureNode[] = fixtures.nodes;
export const CALCULATE_PAGES: [number, number, number, number][] = fixtures.calculatePages as any;
export const node = (start: string): FixtureNode => {
  const found = NODES.find((n) => n.name.startsWith(start));
  if (!found) throw new Error(`no fixture ${start}`);
  return found;
};
