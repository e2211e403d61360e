// A bind's outline: siblings by rank, compared as the backend does (ranks are ASCII); a node
// met twice is left out rather than looping.
import type { Bind } from "./project";

export interface OutlineItem {
  nodeId: string;
  assetId: string | null;
  title: string;
  children: OutlineItem[];
}

export function outline(
  bind: Bind,
  title: (assetId: string) => string | undefined,
  parent = "root",
  seen = new Set<string>(),
): OutlineItem[] {
  const edges = bind.edges.filter((e) => e.parent === parent && !seen.has(e.child));
  edges.sort((a, b) => (a.rank < b.rank ? -1 : a.rank > b.rank ? 1 : 0));
  const items: OutlineItem[] = [];
  for (const edge of edges) {
    seen.add(edge.child);
    const node = bind.nodes[edge.child];
    items.push({
      nodeId: edge.child,
      assetId: node?.asset_id ?? null,
      title: (node?.asset_id != null ? title(node.asset_id) : undefined) ?? "(untitled)",
      children: outline(bind, title, edge.child, seen),
    });
  }
  return items;
}
