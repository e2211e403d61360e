// The native file dialogs, shown by the shell over the window: the page gets the chosen path
// and nothing else; null when the writer cancelled.
import { invoke } from "./bridge";

declare module "./bridge" {
  interface Answers {
    dialog_open_file: string | null;
    dialog_save_file: string | null;
    dialog_choose_folder: string | null;
  }
}

/** A dialog's filter: extensions without the dot; "*" matches every file. */
export interface FileFilter {
  name: string;
  extensions: string[];
}

export function openFileDialog(opts: { title: string; filters?: FileFilter[] }): Promise<string | null> {
  return invoke("dialog_open_file", { title: opts.title, filters: opts.filters ?? [] });
}

export function saveFileDialog(opts: {
  title: string;
  defaultName?: string;
  filters?: FileFilter[];
}): Promise<string | null> {
  return invoke("dialog_save_file", {
    title: opts.title,
    defaultName: opts.defaultName ?? null,
    filters: opts.filters ?? [],
  });
}

export function chooseFolderDialog(opts: { title: string }): Promise<string | null> {
  return invoke("dialog_choose_folder", { title: opts.title });
}
