// Characters and pages as the backend counts a node file: the characters of the paragraphs that
// stand directly in the document (not headings, not blocks inside containers, nothing inside a
// box), a ruby by its base, a gaiji as one, notes, return marks and images as none; pages of
// `perLine` characters by `lines` lines, each line started anew only when one is full.
import type { Node as PMNode } from "@tiptap/pm/model";

export interface PageFormat {
  perLine: number;
  lines: number;
}
export const DEFAULT_PAGE_FORMAT: PageFormat = { perLine: 20, lines: 20 };

/** Unicode scalar values: what the backend counts as characters. */
export function scalarCount(text: string): number {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n--;
        i++;
      }
    }
  }
  return n;
}

/** The backend's page count: ceil(ceil(chars / perLine) / lines); none for a zero format. */
export function pageCount(chars: number, format: PageFormat = DEFAULT_PAGE_FORMAT): number {
  const { perLine, lines } = format;
  if (perLine <= 0 || lines <= 0) return 0;
  return Math.ceil(Math.ceil(chars / perLine) / lines);
}

// ---- the stored nodes a ruby base or a warichu carries ({"type", "data"}) ----

type Stored = { type?: string; data?: any };

function storedChars(node: Stored): number {
  const d = node?.data;
  switch (node?.type) {
    case "text":
      return typeof d === "string" ? scalarCount(d) : 0;
    case "ruby":
      return storedListChars(d?.base);
    case "warichu":
      return storedListChars(d);
    case "gaiji":
      return 1;
    case "bold":
    case "italic":
    case "underline":
      return storedChars(d);
    case "color":
    case "background_color":
    case "emphasis":
    case "side_line":
    case "font_size":
    case "font_family":
      return storedChars(d?.content);
    default:
      return 0;
  }
}

const storedListChars = (list: unknown) =>
  Array.isArray(list) ? list.reduce((sum: number, n: Stored) => sum + storedChars(n), 0) : 0;

function storedShown(node: Stored): string {
  const d = node?.data;
  switch (node?.type) {
    case "text":
    case "note":
    case "kaeriten":
      return typeof d === "string" ? d : "";
    case "gaiji":
      return `※［＃${typeof d === "string" ? d : ""}］`;
    case "ruby":
      return storedListShown(d?.base);
    case "paragraph":
    case "warichu":
    case "root":
    case "box":
      return storedListShown(d);
    case "heading":
    case "indentation":
    case "alignment":
    case "table":
    case "color":
    case "background_color":
    case "emphasis":
    case "side_line":
    case "font_size":
    case "font_family":
      return Array.isArray(d?.content) ? storedListShown(d.content) : storedShown(d?.content);
    case "block":
      return storedListShown(d?.children);
    case "bold":
    case "italic":
    case "underline":
      return storedShown(d);
    default:
      return "";
  }
}

// A list holds nodes, or elements ({attributes, node}) for a box and the containers.
const storedListShown = (list: unknown): string =>
  Array.isArray(list) ? list.map((n: any) => storedShown(n?.node ?? n)).join("") : "";

/** Kept stored nodes stand for the text only while it shows them unchanged, as on a save. */
const kept = (nodes: unknown, text: string) => Array.isArray(nodes) && storedListShown(nodes) === text;

// ---- the editor document ----

function inlineChars(node: PMNode): number {
  if (node.isText) {
    let ruby: any;
    for (const m of node.marks) {
      if (m.type.name === "box") return 0;
      if (m.type.name === "ruby") ruby ??= m;
    }
    const text = node.text ?? "";
    return ruby && kept(ruby.attrs.base, text) ? storedListChars(ruby.attrs.base) : scalarCount(text);
  }
  switch (node.type.name) {
    case "gaiji":
      return 1;
    case "warichu": {
      const text = String(node.attrs.text ?? "");
      return kept(node.attrs.nodes, text) ? storedListChars(node.attrs.nodes) : scalarCount(text);
    }
    default:
      return 0;
  }
}

const counted = new WeakMap<PMNode, number>();

/** The characters one top-level block adds to its node's count. */
export function blockChars(block: PMNode): number {
  let n = counted.get(block);
  if (n !== undefined) return n;
  n = 0;
  const contained = Array.isArray(block.attrs.containers) && block.attrs.containers.length > 0;
  // A paragraph standing for its one inline element is stored as that element: no paragraph.
  const element = block.attrs.inlineElement === true && block.childCount === 1;
  if (block.type.name === "paragraph" && !contained && !element) block.forEach((child) => (n! += inlineChars(child)));
  counted.set(block, n);
  return n;
}

/** The characters of a document as the backend counts its node file once saved. */
export function countChars(doc: PMNode): number {
  let n = 0;
  doc.forEach((block) => (n += blockChars(block)));
  return n;
}
