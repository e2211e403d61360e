// A happy-dom window as the page's globals, for tests that need an EditorView.
import { Window } from "happy-dom";

let installed: Window | undefined;

export function installDom(): Window {
  if (installed) return installed;
  const window = new Window({ url: "http://localhost/" });
  const globals = globalThis as any;
  for (const name of [
    "window",
    "document",
    "navigator",
    "Node",
    "Element",
    "HTMLElement",
    "Text",
    "DocumentFragment",
    "MutationObserver",
    "getSelection",
    "getComputedStyle",
    "requestAnimationFrame",
    "cancelAnimationFrame",
    "KeyboardEvent",
    "InputEvent",
    "Event",
    "ClipboardEvent",
    "DOMParser",
    "Range",
    "Selection",
  ]) {
    const value = (window as any)[name];
    if (value === undefined) continue;
    Object.defineProperty(globals, name, {
      value: typeof value === "function" && /^[a-z]/.test(name) ? value.bind(window) : value,
      configurable: true,
      writable: true,
    });
  }
  installed = window;
  return window;
}

/** A fresh element in the document for one editor. */
export function mountPoint(): HTMLElement {
  installDom();
  return document.body.appendChild(document.createElement("div"));
}
