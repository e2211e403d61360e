// Between the backend's editor JSON and the ProseMirror document. A save writes every block
// the writer did not touch exactly as it came (its JSON text, made once), and encodes only the
// blocks that changed: ProseMirror keeps an unchanged block the same object from one state to
// the next, so a block is looked up by identity, and a block rebuilt equal to one that came
// (an undo) by its id and `eq`.
import { Mark as PMMark, type Node as PMNode, type Schema } from "@tiptap/pm/model";
import { INLINE_IMAGE, JSON_ATTRS, OPAQUE_BLOCK, OPAQUE_INLINE, PM_NAME, rubyAttrs } from "./schema";
import { newBlockId } from "./block_id";

type Json = any;

const EMPTY_DOC = '{"type":"doc","content":[]}';

/** A JSON value of the editor document: an object with "type". */
const isEntry = (v: unknown): v is Record<string, Json> =>
  typeof v === "object" && v !== null && !Array.isArray(v) && typeof (v as any).type === "string";

function attrsFrom(type: string, json: Json): Record<string, unknown> {
  const given = isEntry(json) && typeof json.attrs === "object" && json.attrs !== null ? json.attrs : {};
  const out: Record<string, unknown> = {};
  for (const a of JSON_ATTRS[type] ?? []) if (!a.hidden && given[a.name] !== undefined) out[a.name] = given[a.name];
  return out;
}

/** Attributes as the backend writes them: its key order, nulls left out unless always written. */
function attrsJson(type: string, attrs: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const a of JSON_ATTRS[type] ?? []) {
    if (a.hidden) continue;
    const value = attrs[a.name];
    if (value !== null && value !== undefined) out[a.name] = value;
    else if (a.keep) out[a.name] = null;
  }
  return out;
}

function markJson(mark: PMMark): Json {
  const attrs = attrsJson(mark.type.name, mark.attrs);
  return Object.keys(attrs).length ? { type: mark.type.name, attrs } : { type: mark.type.name };
}

const marksKey = (marks: readonly PMMark[]) => JSON.stringify(marks.map(markJson));

export class EditorCodec {
  /** Each block's JSON text, for the blocks that came and those encoded since. */
  private readonly texts = new WeakMap<PMNode, string>();
  /** The JSON each block came as. */
  private readonly origins = new WeakMap<PMNode, Json>();
  /** The blocks that came, by id: a block rebuilt equal to one of them writes its JSON. */
  private readonly byId = new Map<string, PMNode>();
  /** The JSON order of a run's marks where it is not the schema's (a box inside bold…). */
  private readonly orders = new Map<string, Json[]>();
  /** The paragraph an empty document is shown with: untouched, it is no block. */
  private filler: PMNode | undefined;

  constructor(readonly schema: Schema) {}

  /** The document of the backend's editor JSON (as `cmd_load_node_content` answers it). */
  decode(json: Json): PMNode {
    const blocks: Json[] = isEntry(json) && Array.isArray(json.content) ? json.content : [];
    const nodes: PMNode[] = [];
    for (const block of blocks) {
      const node = this.block(block);
      this.origins.set(node, block);
      const id = node.attrs.id;
      if (typeof id === "string" && !this.byId.has(id)) this.byId.set(id, node);
      nodes.push(node);
    }
    if (nodes.length === 0) {
      this.filler = this.schema.nodes.paragraph.create({ id: newBlockId() });
      nodes.push(this.filler);
    }
    return this.schema.nodes.doc.create(null, nodes);
  }

  /** The save's text of `doc`: untouched blocks as they came, the others encoded. */
  encode(doc: PMNode): string {
    if (this.filler && doc.childCount === 1 && doc.firstChild === this.filler) return EMPTY_DOC;
    const parts: string[] = [];
    doc.forEach((block) => parts.push(this.blockText(block)));
    return `{"type":"doc","content":[${parts.join(",")}]}`;
  }

  /** The JSON text a block is saved as: as it came while untouched. */
  blockText(block: PMNode): string {
    let text = this.texts.get(block);
    if (text === undefined) {
      const origin = this.originOf(block);
      text = JSON.stringify(origin !== undefined ? origin : this.blockJson(block));
      this.texts.set(block, text);
    }
    return text;
  }

  private originOf(block: PMNode): Json | undefined {
    const origin = this.origins.get(block);
    if (origin !== undefined) return origin;
    const same = this.byId.get(block.attrs.id);
    return same && same.eq(block) ? this.origins.get(same) : undefined;
  }

  // ---- JSON → ProseMirror ----

  private block(json: Json): PMNode {
    const type = isEntry(json) ? (PM_NAME[json.type] ?? json.type) : "";
    const nodeType = this.schema.nodes[type];
    if (!nodeType || !nodeType.isBlock || type === OPAQUE_BLOCK)
      return this.schema.nodes[OPAQUE_BLOCK].create({ json });
    const attrs = attrsFrom(type, json);
    if (!nodeType.isTextblock) return nodeType.create(attrs);
    return nodeType.create(attrs, this.inline(Array.isArray(json.content) ? json.content : []));
  }

  private inline(items: Json[]): PMNode[] {
    const out: PMNode[] = [];
    for (const item of items) {
      if (!isEntry(item)) continue;
      if (item.type === "text") {
        // ProseMirror holds no empty text: an empty run goes with the block's first edit.
        if (typeof item.text !== "string" || item.text === "") continue;
        out.push(this.schema.text(item.text, this.marks(item.marks)));
        continue;
      }
      const type = item.type === "image" ? INLINE_IMAGE : item.type;
      const nodeType = this.schema.nodes[type];
      if (nodeType && nodeType.isInline && nodeType.isAtom && type !== OPAQUE_INLINE) {
        out.push(nodeType.create(attrsFrom(type, item)));
      } else {
        out.push(this.schema.nodes[OPAQUE_INLINE].create({ json: item }));
      }
    }
    return out;
  }

  private marks(list: Json): readonly PMMark[] {
    if (!Array.isArray(list) || list.length === 0) return PMMark.none;
    const given: PMMark[] = [];
    for (const m of list) {
      const type = isEntry(m) ? this.schema.marks[m.type] : undefined;
      if (!type) continue;
      const attrs = attrsFrom(m.type, m);
      given.push(type.create(m.type === "ruby" ? rubyAttrs(attrs.ruby as string, attrs.base ?? null) : attrs));
    }
    let set: readonly PMMark[] = PMMark.none;
    for (const m of given) set = m.addToSet(set);
    if (set.length === given.length && given.some((m, i) => set[i] !== m))
      this.orders.set(marksKey(set), given.map(markJson));
    return set;
  }

  // ---- ProseMirror → JSON ----

  /** The JSON a block encodes to, whether or not it came so. */
  blockJson(block: PMNode): Json {
    if (block.type.name === OPAQUE_BLOCK) return block.attrs.json;
    const out: Json = { type: block.type.name, attrs: attrsJson(block.type.name, block.attrs) };
    if (block.isTextblock) {
      const content: Json[] = [];
      block.forEach((child) => content.push(this.inlineJson(child)));
      out.content = content;
    }
    return out;
  }

  private inlineJson(node: PMNode): Json {
    if (node.isText) {
      const out: Json = { type: "text", text: node.text };
      if (node.marks.length) out.marks = this.orders.get(marksKey(node.marks)) ?? node.marks.map(markJson);
      return out;
    }
    if (node.type.name === OPAQUE_INLINE) return node.attrs.json;
    const type = node.type.name === INLINE_IMAGE ? "image" : node.type.name;
    return { type, attrs: attrsJson(node.type.name, node.attrs) };
  }
}
