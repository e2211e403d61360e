// The editor's schema: the backend's editor JSON node for node, mark for mark, attribute for
// attribute, so that the codec can write an edited block back in the form it came in. Marks are
// declared outermost first, in the order the backend nests them, which is ProseMirror's mark
// order too. The JSON's inline `image` is `inline_image` here: ProseMirror wants one name per type.
import { getSchema, Mark, Node, type AnyExtension } from "@tiptap/core";
import type { DOMOutputSpec, Mark as PMMark, Node as PMNode, Schema } from "@tiptap/pm/model";

/**
 * One attribute as the JSON carries it, in the backend's key order. `keep` writes it also when
 * it is null (the backend always writes an image's height), `hidden` never writes it.
 */
export interface JsonAttr {
  name: string;
  keep?: boolean;
  hidden?: boolean;
  /** Kept by the block a split makes (TipTap's keepOnSplit); true by default. */
  split?: boolean;
}

const id: JsonAttr = { name: "id", split: false };
const containers: JsonAttr = { name: "containers" };
// What the stored node holds beside what the editor shows: an image's alternative text, a video
// provider of another name, a font size level beyond those shown, a wrapper of no colour or family.
const alt: JsonAttr = { name: "alt" };
const emptyWrapper: JsonAttr = { name: "emptyWrapper" };

/** The attributes of each node and mark type, in the order the backend writes them. */
export const JSON_ATTRS: Record<string, JsonAttr[]> = {
  paragraph: [id, { name: "inlineElement", split: false }, containers, { name: "emptyContainer", split: false }],
  heading: [id, { name: "level" }, containers],
  page_break: [id, containers],
  rule: [id, containers],
  image: [id, { name: "assetId" }, { name: "width" }, { name: "height", keep: true }, alt, containers],
  video: [
    id,
    { name: "assetId", keep: true },
    { name: "src", keep: true },
    { name: "provider" },
    { name: "width" },
    { name: "height", keep: true },
    { name: "storedProvider" },
    containers,
  ],
  // `character`: what the code in the name gives, from the backend; the name alone is saved.
  gaiji: [{ name: "name" }, { name: "character" }],
  warichu: [{ name: "text" }, { name: "brackets" }, { name: "nodes" }],
  note: [{ name: "text" }],
  kaeriten: [{ name: "text" }],
  inline_image: [{ name: "assetId" }, { name: "width" }, { name: "height", keep: true }, alt],
  box: [{ name: "id" }],
  font_family: [{ name: "family" }, emptyWrapper],
  font_size: [{ name: "level" }, { name: "storedLevel" }],
  color: [{ name: "color" }, emptyWrapper],
  background_color: [{ name: "color" }, emptyWrapper],
  bold: [],
  italic: [],
  underline: [],
  side_line: [{ name: "style" }],
  emphasis: [{ name: "value" }],
  // `key` tells two neighbouring rubies of one reading apart: equal marks would join them.
  ruby: [{ name: "ruby" }, { name: "base" }, { name: "key", hidden: true }],
};

let rubies = 0;
/**
 * A ruby mark's attributes: `key` keeps it apart from a neighbouring ruby of the same reading,
 * which an equal mark would join to it.
 */
export const rubyAttrs = (ruby: string, base: unknown = null) => ({ ruby, base, key: ++rubies });

/** The mark types, outermost first. */
export const MARK_ORDER = [
  "box",
  "font_family",
  "font_size",
  "color",
  "background_color",
  "bold",
  "italic",
  "underline",
  "side_line",
  "emphasis",
  "ruby",
] as const;

/** JSON node types whose ProseMirror type has another name. */
export const PM_NAME: Record<string, string> = { cjkParagraph: "paragraph" };
export const INLINE_IMAGE = "inline_image";
/** What the schema has no type for, kept whole. */
export const OPAQUE_BLOCK = "opaque_block";
export const OPAQUE_INLINE = "opaque_inline";

// Attributes are read from pasted HTML by each type's own rule alone: TipTap would read an
// HTML attribute of the same name too (a side line's "style" from the element's style).
const attributes =
  (type: string, defaults: Record<string, unknown> = {}) =>
  () =>
    Object.fromEntries(
      JSON_ATTRS[type].map((a) => [
        a.name,
        { default: defaults[a.name] ?? null, rendered: false, keepOnSplit: a.split ?? true, parseHTML: () => null },
      ]),
    );

// ---- how blocks stand in their containers ----------------------------------------------------

interface Container {
  type?: string;
  chars?: number;
  align?: string;
  feature?: string;
}

/** The inline style of a block inside its containers: indentation, alignment, a box's frame. */
export function containerStyle(list: unknown): string {
  if (!Array.isArray(list)) return "";
  let indent = 0;
  let align = "";
  let boxed = false;
  for (const c of list as Container[]) {
    if (c?.type === "indentation" && typeof c.chars === "number") indent += c.chars;
    else if (c?.type === "alignment" && typeof c.align === "string") align = c.align;
    else if (c?.type === "box") boxed = true;
  }
  const parts: string[] = [];
  if (indent) parts.push(`padding-inline-start:${indent}em`);
  if (align === "right" || align === "end") parts.push("text-align:end");
  else if (align === "center") parts.push("text-align:center");
  if (boxed) parts.push("outline:1px solid currentColor;outline-offset:2px");
  return parts.join(";");
}

function blockDom(className: string, node: PMNode, extra: Record<string, string> = {}): Record<string, string> {
  const out: Record<string, string> = { ...extra };
  const style = containerStyle(node.attrs.containers);
  if (style) out.style = style;
  if (node.attrs.containers) out["data-containers"] = JSON.stringify(node.attrs.containers);
  if (className) out.class = className;
  return out;
}

const jsonData = (el: HTMLElement, name: string) => {
  const text = el.getAttribute(name);
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

const containersFrom = (el: HTMLElement) => ({ containers: jsonData(el, "data-containers") });

// ---- blocks ----------------------------------------------------------------------------------

const Doc = Node.create({ name: "doc", topNode: true, content: "block+" });
const Text = Node.create({ name: "text", group: "inline" });

const Paragraph = Node.create({
  name: "paragraph",
  group: "block",
  content: "inline*",
  priority: 1000,
  addAttributes: attributes("paragraph"),
  parseHTML: () => [{ tag: "p", getAttrs: (el) => containersFrom(el as HTMLElement) }],
  renderHTML: ({ node }) => ["p", blockDom(node.attrs.emptyContainer ? "ov-empty-container" : "", node), 0],
});

/** A heading's level as stored (0–255) drawn as the nearest of h1–h6. */
export const drawnLevel = (level: unknown) => Math.min(6, Math.max(1, Number(level) || 1));

const Heading = Node.create({
  name: "heading",
  group: "block",
  content: "inline*",
  defining: true,
  addAttributes: attributes("heading", { level: 1 }),
  parseHTML: () =>
    [1, 2, 3, 4, 5, 6].map((n) => ({
      tag: `h${n}`,
      getAttrs: (el: HTMLElement) => ({ level: Number(el.dataset.level ?? n), ...containersFrom(el) }),
    })),
  renderHTML: ({ node }) => [
    `h${drawnLevel(node.attrs.level)}`,
    blockDom("", node, { "data-level": String(node.attrs.level) }),
    0,
  ],
});

const atomBlock = (name: string, render: (node: PMNode) => DOMOutputSpec, parse: string) =>
  Node.create({
    name,
    group: "block",
    atom: true,
    selectable: true,
    addAttributes: attributes(name),
    parseHTML: () => [
      { tag: parse, getAttrs: (el) => ({ ...attrsFrom(el as HTMLElement), ...containersFrom(el as HTMLElement) }) },
    ],
    renderHTML: ({ node }) => render(node),
  });

// Atoms keep their attributes in one data attribute, so that a copy within the editor pastes them whole.
const attrsFrom = (el: HTMLElement) => jsonData(el, "data-attrs") ?? {};
const attrsData = (node: PMNode) => {
  const kept: Record<string, unknown> = {};
  for (const a of JSON_ATTRS[node.type.name])
    if (a.name !== "id" && a.name !== "containers") kept[a.name] = node.attrs[a.name];
  return JSON.stringify(kept);
};

const PageBreak = atomBlock(
  "page_break",
  (node) => ["div", blockDom("ov-page-break", node, { "data-attrs": "{}" })],
  "div.ov-page-break",
);
const Rule = atomBlock("rule", (node) => ["hr", blockDom("ov-rule", node)], "hr");
const ImageBlock = atomBlock(
  "image",
  (node) => [
    "figure",
    blockDom("ov-image", node, { "data-attrs": attrsData(node), "data-asset-id": String(node.attrs.assetId ?? "") }),
  ],
  "figure.ov-image",
);
const Video = atomBlock(
  "video",
  (node) => [
    "figure",
    blockDom("ov-video", node, {
      "data-attrs": attrsData(node),
      title: String(node.attrs.src ?? node.attrs.assetId ?? ""),
    }),
  ],
  "figure.ov-video",
);

// ---- inline nodes ----------------------------------------------------------------------------

// The backend keeps no marks on inline atoms, so they take none here either.
const inlineAtom = (name: string, tag: string, render: (node: PMNode) => DOMOutputSpec) =>
  Node.create({
    name,
    group: "inline",
    inline: true,
    atom: true,
    selectable: true,
    marks: "",
    addAttributes: attributes(name),
    parseHTML: () => [{ tag, getAttrs: (el) => attrsFrom(el as HTMLElement) }],
    renderHTML: ({ node }) => render(node),
  });

/**
 * What a gaiji shows: the character the backend found for its code, else the one its name gives
 * as U+XXXX or UCS-XXXX, else the reference mark ※.
 */
export function gaijiGlyph(name: unknown, character: unknown = null): string {
  if (typeof character === "string" && character !== "") return character;
  const code = /(?:U\+|UCS-)([0-9A-Fa-f]{4,6})/.exec(String(name ?? ""));
  if (code) {
    const point = parseInt(code[1], 16);
    if (point <= 0x10ffff) return String.fromCodePoint(point);
  }
  return "※";
}

const Gaiji = inlineAtom("gaiji", "span.ov-gaiji", (node) => [
  "span",
  { class: "ov-gaiji", title: String(node.attrs.name ?? ""), "data-attrs": attrsData(node) },
  gaijiGlyph(node.attrs.name, node.attrs.character),
]);

const Warichu = inlineAtom("warichu", "span.ov-warichu", (node) => {
  const text = [...String(node.attrs.text ?? "")];
  const brackets = [...String(node.attrs.brackets ?? "")];
  const half = Math.ceil(text.length / 2);
  return [
    "span",
    { class: "ov-warichu", title: text.join(""), "data-attrs": attrsData(node) },
    brackets[0] ?? "",
    [
      "span",
      { class: "ov-warichu-lines" },
      ["span", {}, text.slice(0, half).join("")],
      ["span", {}, text.slice(half).join("")],
    ],
    brackets[1] ?? "",
  ];
});

const Note = inlineAtom("note", "span.ov-note", (node) => [
  "span",
  { class: "ov-note", "data-attrs": attrsData(node) },
  `［＃${node.attrs.text ?? ""}］`,
]);

const Kaeriten = inlineAtom("kaeriten", "sub.ov-kaeriten", (node) => [
  "sub",
  { class: "ov-kaeriten", "data-attrs": attrsData(node) },
  String(node.attrs.text ?? ""),
]);

const InlineImage = inlineAtom(INLINE_IMAGE, "span.ov-inline-image", (node) => [
  "span",
  {
    class: "ov-inline-image",
    "data-attrs": attrsData(node),
    "data-asset-id": String(node.attrs.assetId ?? ""),
    title: String(node.attrs.assetId ?? ""),
  },
  "▣",
]);

// What the schema has no type for is kept whole and written back as it came.
const opaque = (name: string, inline: boolean) =>
  Node.create({
    name,
    group: inline ? "inline" : "block",
    inline,
    atom: true,
    selectable: true,
    marks: "",
    addAttributes: () => ({ json: { default: null, rendered: false } }),
    parseHTML: () => [],
    renderHTML: ({ node }) => [
      inline ? "span" : "div",
      { class: "ov-unknown", contenteditable: "false" },
      `［${String(node.attrs.json?.type ?? "?")}］`,
    ],
  });

// ---- marks -----------------------------------------------------------------------------------

// Values go into style attributes: only what a colour or a font name is made of.
const cssValue = (value: unknown) => String(value ?? "").replace(/[^\p{L}\p{N}#%(),. '"-]/gu, "");

const FONT_SCALE: Record<number, number> = { [-3]: 0.7, [-2]: 0.8, [-1]: 0.9, 1: 1.15, 2: 1.3, 3: 1.5 };

/** The CSS text-emphasis mark of a dot style as the importer names it. */
export function emphasisStyle(value: unknown): string {
  switch (value) {
    case "丸傍点":
      return "filled circle";
    case "白丸傍点":
      return "open circle";
    case "黒三角傍点":
      return "filled triangle";
    case "白三角傍点":
      return "open triangle";
    case "二重丸傍点":
      return "open double-circle";
    case "蛇の目傍点":
      return "filled double-circle";
    case "白ゴマ傍点":
      return "open sesame";
    case "ばつ傍点":
      return '"×"';
    case "・":
      return "filled dot";
    default:
      return "filled sesame";
  }
}

/** The line style of a side line: solid unless the stored style names another. */
export function sideLineStyle(style: unknown): string {
  const s = String(style ?? "");
  if (/double|二重/.test(s)) return "double";
  if (/wav|波/.test(s)) return "wavy";
  if (/dot|点/.test(s)) return "dotted";
  if (/dash|破|鎖/.test(s)) return "dashed";
  return "solid";
}

const mark = (name: string, tag: string, render: (m: PMMark) => DOMOutputSpec, extra: Record<string, unknown> = {}) =>
  Mark.create({
    name,
    addAttributes: attributes(name),
    parseHTML: () => [{ tag, getAttrs: (el) => attrsFrom(el as HTMLElement) }],
    renderHTML: ({ mark: m }) => render(m),
    ...extra,
  });

const markData = (m: PMMark) => {
  const kept: Record<string, unknown> = {};
  for (const a of JSON_ATTRS[m.type.name]) if (!a.hidden) kept[a.name] = m.attrs[a.name];
  return JSON.stringify(kept);
};

const marks = [
  // Boxes may nest: a box mark does not replace another.
  mark("box", "span.ov-box", (m) => ["span", { class: "ov-box", "data-attrs": markData(m) }, 0], { excludes: "" }),
  mark("font_family", "span.ov-font", (m) => [
    "span",
    { class: "ov-font", style: `font-family:${cssValue(m.attrs.family)}`, "data-attrs": markData(m) },
    0,
  ]),
  mark("font_size", "span.ov-size", (m) => [
    "span",
    { class: "ov-size", style: `font-size:${FONT_SCALE[Number(m.attrs.level)] ?? 1}em`, "data-attrs": markData(m) },
    0,
  ]),
  mark("color", "span.ov-color", (m) => [
    "span",
    { class: "ov-color", style: `color:${cssValue(m.attrs.color)}`, "data-attrs": markData(m) },
    0,
  ]),
  mark("background_color", "span.ov-background", (m) => [
    "span",
    { class: "ov-background", style: `background-color:${cssValue(m.attrs.color)}`, "data-attrs": markData(m) },
    0,
  ]),
  Mark.create({ name: "bold", parseHTML: () => [{ tag: "strong" }, { tag: "b" }], renderHTML: () => ["strong", 0] }),
  Mark.create({ name: "italic", parseHTML: () => [{ tag: "em" }, { tag: "i" }], renderHTML: () => ["em", 0] }),
  Mark.create({ name: "underline", parseHTML: () => [{ tag: "u" }], renderHTML: () => ["u", 0] }),
  mark("side_line", "span.ov-side-line", (m) => [
    "span",
    {
      class: "ov-side-line",
      style: `text-decoration-style:${sideLineStyle(m.attrs.style)}`,
      "data-attrs": markData(m),
    },
    0,
  ]),
  mark("emphasis", "span.ov-emphasis", (m) => {
    const style = emphasisStyle(m.attrs.value);
    return [
      "span",
      {
        class: "ov-emphasis",
        style: `-webkit-text-emphasis:${style};text-emphasis:${style}`,
        "data-attrs": markData(m),
      },
      0,
    ];
  }),
  // The reading follows its base, drawn over it by the style sheet: read aloud, a ruby is its
  // base, then its reading. The reading is no text of the document: a parse passes it over.
  mark(
    "ruby",
    "span.ov-ruby",
    (m) => [
      "span",
      { class: "ov-ruby", "data-attrs": markData(m) },
      ["span", { class: "ov-ruby-base" }, 0],
      ["span", { class: "ov-ruby-reading", contenteditable: "false" }, String(m.attrs.ruby ?? "")],
    ],
    {
      inclusive: false,
      parseHTML: () => [
        { tag: "span.ov-ruby-reading", ignore: true, priority: 100 },
        { tag: "span.ov-ruby", getAttrs: (el: HTMLElement) => attrsFrom(el) },
      ],
    },
  ),
];

/** Every node and mark of the editor JSON, marks outermost first. */
export const schemaExtensions: AnyExtension[] = [
  Doc,
  Text,
  Paragraph,
  Heading,
  PageBreak,
  Rule,
  ImageBlock,
  Video,
  Gaiji,
  Warichu,
  Note,
  Kaeriten,
  InlineImage,
  opaque(OPAQUE_BLOCK, false),
  opaque(OPAQUE_INLINE, true),
  ...marks,
];

let built: Schema | undefined;
/** The schema alone, for the codec without an editor. */
export function editorSchema(): Schema {
  return (built ??= getSchema(schemaExtensions));
}
