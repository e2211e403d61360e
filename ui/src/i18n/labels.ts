// Every label of the page, in Japanese and English: the page's own and the editor action
// catalog's label keys (get_editor_action_catalog carries keys, not texts). "{name}" in a
// label is filled from t's values. The chosen language is kept in the page's localStorage;
// the native menu follows it through update_menu_labels.

export type Lang = "ja" | "en";
export const LANGS: readonly Lang[] = ["ja", "en"];
export const LANG_STORAGE_KEY = "ostrel.lang";

type Table = Record<string, string>;

// The catalog's label keys: groups, items, select options and "none" choices.
const catalogJa: Table = {
  "toolbar.group.view": "表示",
  "toolbar.group.cjk": "和文",
  "toolbar.group.asset": "素材",
  "toolbar.group.align": "揃え",
  "toolbar.group.style": "書式",
  "toolbar.group.other": "その他",
  "menu.undo": "元に戻す",
  "menu.redo": "やり直す",
  "menu.view.zen_mode": "集中モード",
  "menu.ruby": "ルビ",
  "menu.emphasis": "傍点",
  "menu.sideline": "傍線",
  "menu.warichu": "割注",
  "menu.gaiji": "外字",
  "menu.kaeriten": "返り点",
  "menu.box": "罫囲み",
  "menu.image": "画像",
  "menu.video": "動画",
  "menu.align_left": "左揃え",
  "menu.align_center": "中央揃え",
  "menu.align_right": "地付き",
  "menu.bold": "太字",
  "menu.italic": "斜体",
  "menu.underline": "下線",
  "menu.color": "文字色",
  "menu.color_none": "文字色なし",
  "menu.background_color": "背景色",
  "menu.background_color_none": "背景色なし",
  "menu.font_family": "書体",
  "menu.font_family_none": "既定の書体",
  "menu.font_family_serif": "明朝体",
  "menu.font_family_sans": "ゴシック体",
  "menu.font_size": "文字の大きさ",
  "menu.font_size_minus3": "3段階小さく",
  "menu.font_size_minus2": "2段階小さく",
  "menu.font_size_minus1": "1段階小さく",
  "menu.font_size_standard": "標準",
  "menu.font_size_plus1": "1段階大きく",
  "menu.font_size_plus2": "2段階大きく",
  "menu.font_size_plus3": "3段階大きく",
  "menu.hr": "区切り線",
};
const catalogEn: Table = {
  "toolbar.group.view": "View",
  "toolbar.group.cjk": "Japanese",
  "toolbar.group.asset": "Media",
  "toolbar.group.align": "Alignment",
  "toolbar.group.style": "Style",
  "toolbar.group.other": "Other",
  "menu.undo": "Undo",
  "menu.redo": "Redo",
  "menu.view.zen_mode": "Zen mode",
  "menu.ruby": "Ruby",
  "menu.emphasis": "Emphasis dots",
  "menu.sideline": "Side line",
  "menu.warichu": "Warichu",
  "menu.gaiji": "Gaiji",
  "menu.kaeriten": "Kaeriten",
  "menu.box": "Box",
  "menu.image": "Image",
  "menu.video": "Video",
  "menu.align_left": "Align left",
  "menu.align_center": "Center",
  "menu.align_right": "Align right",
  "menu.bold": "Bold",
  "menu.italic": "Italic",
  "menu.underline": "Underline",
  "menu.color": "Text color",
  "menu.color_none": "No text color",
  "menu.background_color": "Background color",
  "menu.background_color_none": "No background color",
  "menu.font_family": "Typeface",
  "menu.font_family_none": "Default typeface",
  "menu.font_family_serif": "Serif (Mincho)",
  "menu.font_family_sans": "Sans-serif (Gothic)",
  "menu.font_size": "Text size",
  "menu.font_size_minus3": "3 steps smaller",
  "menu.font_size_minus2": "2 steps smaller",
  "menu.font_size_minus1": "1 step smaller",
  "menu.font_size_standard": "Standard",
  "menu.font_size_plus1": "1 step larger",
  "menu.font_size_plus2": "2 steps larger",
  "menu.font_size_plus3": "3 steps larger",
  "menu.hr": "Horizontal rule",
};

const pageJa: Table = {
  "app.name": "Ostrel Vivividi",
  "lang.ja": "日本語",
  "lang.en": "English",
  "lang.choose": "言語",

  "welcome.title": "ようこそ",
  "welcome.recent": "最近のプロジェクト",
  "welcome.recent_empty": "最近開いたプロジェクトはありません",
  "welcome.recent_item": "{name} — {path}",
  "welcome.new": "新しいプロジェクト",
  "welcome.sample": "サンプルプロジェクト",
  "welcome.open": "プロジェクトを開く",
  "welcome.close": "プロジェクトを閉じる",

  "new_project.title": "新しいプロジェクト",
  "new_project.folder": "作成する場所：{folder}",
  "new_project.name": "名前",
  "new_project.create": "作成",

  "rail.main": "執筆",
  "rail.assets": "素材",
  "rail.multibind": "バインド並列",
  "rail.activity": "記録",
  "rail.settings": "設定",
  "rail.convert": "読み込み・書き出し",

  "binder.title": "バインダー",
  "binder.binds": "バインド",
  "binder.trash": "ゴミ箱",
  "binder.trash_empty": "ゴミ箱は空です",
  "binder.untitled": "（無題）",
  "binder.new_title": "新しい章",
  "binder.pages": "{n}枚",
  "binder.open": "開く",
  "binder.rename": "名前を変更",
  "binder.add_after": "後ろに追加",
  "binder.add_inside": "中に追加",
  "binder.move_up": "上へ",
  "binder.move_down": "下へ",
  "binder.indent": "一段下げる",
  "binder.outdent": "一段上げる",
  "binder.to_trash": "ゴミ箱へ移す",
  "binder.restore": "ゴミ箱から戻す",
  "binder.confirm_trash": "「{title}」とその下の項目をゴミ箱へ移しますか？",

  "inspector.title": "情報",
  "inspector.node_title": "題名",
  "inspector.export_state": "書き出し",
  "inspector.characters": "{n}字",
  "inspector.pages": "{n}枚",
  "inspector.page_format": "{chars}字×{lines}行",
  "inspector.no_node": "ノードが選ばれていません",
  "export_state.wip": "執筆中",
  "export_state.ready": "完成",
  "export_state.outline": "構想",
  "export_state.exclude": "書き出さない",
  "export_state.candidate": "候補",

  "editor.no_node": "バインダーから章を選んでください",
  "editor.load_failed": "このノードを読み込めません：{error}",
  "editor.retry": "もう一度読み込む",
  "editor.zen_leave": "Esc で集中モードを終了",
  "editor.toolbar": "書式ツールバー",
  "editor.bubble": "選択範囲の書式",
  "editor.media_later": "画像と動画は素材パネルから挿入します",
  "menu.page_break": "改ページ",

  "status.saved": "保存済み {time}",
  "status.saved_loaded": "保存済み",
  "status.unsaved": "未保存",
  "status.saving": "保存中…",
  "status.save_failed": "未保存：{error}",
  "status.characters": "{n}字",
  "status.pages": "{n}枚",
  "status.keys_today": "今日 {n} キー",
  "status.last_error": "直近のエラー：{error}",

  "rhythm.Searching": "測定中",
  "rhythm.Idle": "休止",
  "rhythm.Writing": "執筆中",
  "rhythm.Thinking": "思考中",
  "rhythm.Unfocused": "散漫",
  "rhythm.Flow": "フロー",
  "rhythm.Stress": "ストレス",
  "rhythm.Normal": "平常",

  "emphasis.・": "傍点（既定）",
  "emphasis.傍点": "傍点（ゴマ）",
  "emphasis.丸傍点": "丸傍点",
  "emphasis.白丸傍点": "白丸傍点",
  "emphasis.黒三角傍点": "黒三角傍点",
  "emphasis.白三角傍点": "白三角傍点",
  "emphasis.二重丸傍点": "二重丸傍点",
  "emphasis.蛇の目傍点": "蛇の目傍点",
  "emphasis.ばつ傍点": "ばつ傍点",

  "dialog.ok": "OK",
  "dialog.cancel": "キャンセル",
  "dialog.close": "閉じる",
  "dialog.confirm": "確認",
  "dialog.ruby.title": "ルビ",
  "dialog.ruby.base": "親文字",
  "dialog.ruby.reading": "読み",
  "dialog.gaiji.title": "外字",
  "dialog.gaiji.name": "外字の説明",
  "dialog.warichu.title": "割注",
  "dialog.warichu.text": "割注の文",
  "dialog.kaeriten.title": "返り点",
  "dialog.kaeriten.text": "返り点",
  "dialog.rename.title": "名前を変更",
  "dialog.rename.name": "新しい名前",

  "error.open_project": "プロジェクトを開けませんでした：{error}",
  "error.create_project": "プロジェクトを作成できませんでした：{error}",
  "error.close_project": "プロジェクトを閉じられませんでした：{error}",
  "error.load_binds": "バインドを読み込めませんでした：{error}",
  "error.load_node": "ノードを読み込めませんでした：{error}",
  "error.save": "保存に失敗しました：{error}",
  "error.add_node": "ノードを追加できませんでした：{error}",
  "error.rename_node": "名前を変更できませんでした：{error}",
  "error.move_node": "ノードを移動できませんでした：{error}",
  "error.trash_node": "ゴミ箱へ移せませんでした：{error}",
  "error.restore_node": "ゴミ箱から戻せませんでした：{error}",
  "error.ui_state": "画面の状態を保存できませんでした：{error}",
  "error.catalog": "ツールバーを読み込めませんでした：{error}",
  "error.pages": "枚数を数えられませんでした：{error}",
  "error.state_refused": "{machine} が {event} を受け付けませんでした（現在 {state}）",
};

const pageEn: Table = {
  "app.name": "Ostrel Vivividi",
  "lang.ja": "日本語",
  "lang.en": "English",
  "lang.choose": "Language",

  "welcome.title": "Welcome",
  "welcome.recent": "Recent projects",
  "welcome.recent_empty": "No recent projects",
  "welcome.recent_item": "{name} — {path}",
  "welcome.new": "New Project",
  "welcome.sample": "New Sample Project",
  "welcome.open": "Open Project",
  "welcome.close": "Close Project",

  "new_project.title": "New project",
  "new_project.folder": "New project in {folder}",
  "new_project.name": "Name",
  "new_project.create": "Create",

  "rail.main": "Write",
  "rail.assets": "Assets",
  "rail.multibind": "Binds side by side",
  "rail.activity": "Activity",
  "rail.settings": "Settings",
  "rail.convert": "Import and export",

  "binder.title": "Binder",
  "binder.binds": "Binds",
  "binder.trash": "Trash",
  "binder.trash_empty": "The trash is empty",
  "binder.untitled": "(untitled)",
  "binder.new_title": "New chapter",
  "binder.pages": "{n} pp.",
  "binder.open": "Open",
  "binder.rename": "Rename",
  "binder.add_after": "Add after",
  "binder.add_inside": "Add inside",
  "binder.move_up": "Move up",
  "binder.move_down": "Move down",
  "binder.indent": "Indent",
  "binder.outdent": "Outdent",
  "binder.to_trash": "Move to trash",
  "binder.restore": "Restore from trash",
  "binder.confirm_trash": "Move “{title}” and everything below it to the trash?",

  "inspector.title": "Inspector",
  "inspector.node_title": "Title",
  "inspector.export_state": "Export",
  "inspector.characters": "{n} characters",
  "inspector.pages": "{n} pages",
  "inspector.page_format": "{chars} × {lines}",
  "inspector.no_node": "No node selected",
  "export_state.wip": "In progress",
  "export_state.ready": "Ready",
  "export_state.outline": "Outline",
  "export_state.exclude": "Not exported",
  "export_state.candidate": "Candidate",

  "editor.no_node": "Pick a chapter in the binder",
  "editor.load_failed": "This node cannot be read: {error}",
  "editor.retry": "Read it again",
  "editor.zen_leave": "Esc leaves zen mode",
  "editor.toolbar": "Formatting toolbar",
  "editor.bubble": "Selection formatting",
  "editor.media_later": "Pictures and videos are inserted from the assets panel",
  "menu.page_break": "Page break",

  "status.saved": "saved {time}",
  "status.saved_loaded": "saved",
  "status.unsaved": "unsaved",
  "status.saving": "saving…",
  "status.save_failed": "unsaved: {error}",
  "status.characters": "{n} chars",
  "status.pages": "{n} pp.",
  "status.keys_today": "today {n} keys",
  "status.last_error": "last error: {error}",

  "rhythm.Searching": "Calibrating",
  "rhythm.Idle": "Idle",
  "rhythm.Writing": "Writing",
  "rhythm.Thinking": "Thinking",
  "rhythm.Unfocused": "Unfocused",
  "rhythm.Flow": "Flow",
  "rhythm.Stress": "Stress",
  "rhythm.Normal": "Normal",

  "emphasis.・": "Dots (default)",
  "emphasis.傍点": "Sesame dots",
  "emphasis.丸傍点": "Black circles",
  "emphasis.白丸傍点": "White circles",
  "emphasis.黒三角傍点": "Black triangles",
  "emphasis.白三角傍点": "White triangles",
  "emphasis.二重丸傍点": "Double circles",
  "emphasis.蛇の目傍点": "Bullseyes",
  "emphasis.ばつ傍点": "Crosses",

  "dialog.ok": "OK",
  "dialog.cancel": "Cancel",
  "dialog.close": "Close",
  "dialog.confirm": "Confirm",
  "dialog.ruby.title": "Ruby",
  "dialog.ruby.base": "Base text",
  "dialog.ruby.reading": "Reading",
  "dialog.gaiji.title": "Gaiji",
  "dialog.gaiji.name": "Description of the character",
  "dialog.warichu.title": "Warichu",
  "dialog.warichu.text": "Warichu text",
  "dialog.kaeriten.title": "Kaeriten",
  "dialog.kaeriten.text": "Kaeriten",
  "dialog.rename.title": "Rename",
  "dialog.rename.name": "New name",

  "error.open_project": "Opening the project failed: {error}",
  "error.create_project": "Creating the project failed: {error}",
  "error.close_project": "Closing the project failed: {error}",
  "error.load_binds": "Reading the binds failed: {error}",
  "error.load_node": "Reading the node failed: {error}",
  "error.save": "Saving failed: {error}",
  "error.add_node": "Adding a node failed: {error}",
  "error.rename_node": "Renaming failed: {error}",
  "error.move_node": "Moving the node failed: {error}",
  "error.trash_node": "Moving to the trash failed: {error}",
  "error.restore_node": "Restoring from the trash failed: {error}",
  "error.ui_state": "Keeping the view's state failed: {error}",
  "error.catalog": "Reading the toolbar failed: {error}",
  "error.pages": "Counting pages failed: {error}",
  "error.state_refused": "{machine} did not take {event}: it is {state}",
};

export const LABELS: Record<Lang, Table> = {
  ja: { ...catalogJa, ...pageJa },
  en: { ...catalogEn, ...pageEn },
};

let current: Lang = "en";
const watchers = new Set<(lang: Lang) => void>();

export const isLang = (value: unknown): value is Lang => LANGS.includes(value as Lang);

export function lang(): Lang {
  return current;
}

/** The label in the page's language (else in English, else the key), "{name}" filled from `values`. */
export function t(key: string, values: Record<string, string | number> = {}): string {
  const text = LABELS[current][key] ?? LABELS.en[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

/** The language the page starts in: the one kept, else the system's if Japanese, else English. */
export function startLang(storage: Pick<Storage, "getItem"> | null, systemLanguage = ""): Lang {
  let kept: string | null = null;
  try {
    kept = storage?.getItem(LANG_STORAGE_KEY) ?? null;
  } catch {
    // storage refused (a private context): the system's language decides
  }
  if (isLang(kept)) return kept;
  return systemLanguage.toLowerCase().startsWith("ja") ? "ja" : "en";
}

/**
 * Switches the page's language, keeps it for later launches and makes the menu follow
 * (update_menu_labels). Also at start-up, so the menu starts in the page's language.
 */
export async function setLang(next: Lang, storage: Pick<Storage, "setItem"> | null,
  updateMenuLabels: (lang: Lang) => Promise<unknown>): Promise<void> {
  current = next;
  try {
    storage?.setItem(LANG_STORAGE_KEY, next);
  } catch {
    // not kept: the page still shows it
  }
  for (const watcher of [...watchers]) watcher(next);
  await updateMenuLabels(next);
}

/** Called on every switch until the returned function is called. */
export function onLang(watcher: (lang: Lang) => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}
