// The editor action catalog as `get_editor_action_catalog {locale}` answers it, and the order
// the toolbar and the selection bubble show it in: groups in group order, a group's items by
// their place on that surface, unsupported items left out.

export interface CatalogGroup {
  id: string;
  labelKey: string;
  order: number;
}

export interface SelectOption {
  value: string;
  labelKey: string;
}

export type CatalogAction =
  | { kind: "chain"; command: string }
  | { kind: "modal"; modal: string }
  | { kind: "ui"; action: string }
  | { kind: "select"; mark: string; attr: string; options: SelectOption[] }
  | { kind: "colorPicker"; mark: string; attr: string; noneLabelKey: string };

export type CatalogActive =
  | { kind: "mark"; name: string; attrs?: Record<string, unknown> }
  | { kind: "node"; name: string; attrs?: Record<string, unknown> }
  | { kind: "attr"; attrs: Record<string, unknown> };

export type CatalogWhen =
  | { kind: "always" }
  | { kind: "nonEmptyTextSelection" }
  | { kind: "nodeSelection"; nodes: string[] };

export type Surface = "toolbar" | "bubble";

export interface CatalogItem {
  id: string;
  labelKey: string;
  groupId: string;
  order: number;
  icon: { kind: "lucide" | "lucideWithLabel" | "textLabel"; name?: string; labelKey?: string };
  action: CatalogAction;
  feature: string | null;
  active: CatalogActive | null;
  enabled: { kind: "can"; command: string } | null;
  target: string;
  when: CatalogWhen;
  placements: { surface: string; priority: number }[];
  supported: boolean;
}

export interface Catalog {
  locale: string;
  groups: CatalogGroup[];
  items: CatalogItem[];
}

declare module "../ipc/bridge" {
  interface Answers {
    get_editor_action_catalog: Catalog;
  }
}

export interface CatalogSection {
  group: CatalogGroup;
  items: CatalogItem[];
}

/** The supported items placed on `surface`, grouped, in the order they are shown. */
export function sections(catalog: Catalog, surface: Surface): CatalogSection[] {
  const priority = (item: CatalogItem) => item.placements.find((p) => p.surface === surface)?.priority;
  return [...catalog.groups]
    .sort((a, b) => a.order - b.order)
    .map((group) => ({
      group,
      items: catalog.items
        .filter((item) => item.supported && item.groupId === group.id && priority(item) !== undefined)
        .sort((a, b) => priority(a)! - priority(b)! || a.order - b.order),
    }))
    .filter((section) => section.items.length > 0);
}

/** Labels in the page's language: i18n/labels.ts's t has this shape. */
export type Label = (key: string, values?: Record<string, string | number>) => string;
