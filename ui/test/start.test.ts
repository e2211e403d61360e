// The page's start before the desk is read: the recent list it asked paints at once, and what
// comes before the desk (an event of the backend, a choice on the welcome view) reaches the desk
// once it is read, in order, behind its boot; a refused list shows the backend's sentence.
import "./support/window";
import "./support/english";
import { test } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "./support/dom";
import { until } from "./support/until";
import { deliver } from "../src/ipc/bridge";
import { Desk } from "../src/state/desk";
import { StartDesk } from "../src/state/start";

const book = { name: "Book", path: "/shelf/Book" };

// The backend's answers by command (null for any other); a thrown error is its refusal.
function backend(answers: Record<string, () => unknown>): string[] {
  const page = installDom();
  // The desk's boot reads the page's address (a page loaded again after a crash says so).
  Object.assign(globalThis, { location: page.location, history: page.history });
  const asked: string[] = [];
  (window as any).webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text);
          if (cmd) asked.push(cmd === "cmd_open_project" ? `${cmd} ${args.path}` : cmd);
          try {
            return JSON.stringify({ ok: true, value: answers[cmd]?.() ?? null });
          } catch (e) {
            return JSON.stringify({ ok: false, value: (e as Error).message });
          }
        },
      },
    },
  };
  return asked;
}

test("the start shows the recent list before the desk is read, and what came before the desk reaches it in order", async () => {
  const asked = backend({
    get_recent_projects: () => [book],
    // Refused: each open ends at once, and the next one is asked.
    cmd_open_project: () => {
      throw new Error("no such project");
    },
  });
  const start = new StartDesk();
  await start.begun.recent;
  await start.store.painted();
  assert.deepEqual(start.state.recent, [book], "painted from the start's own call");

  // A later launch's path, then a click on the list, both before the desk is read.
  deliver("single-instance", ["ostrel-vivividi", "/shelf/Other"]);
  void start.openFolder(book.path);
  start.take(new Desk(start.store));
  await until("both opens asked", () => asked.filter((a) => a.startsWith("cmd_open_project")).length === 2);
  const boot = asked.indexOf("get_startup_arg");
  assert.ok(boot >= 0 && boot < asked.indexOf("cmd_open_project /shelf/Other"), asked.join(", "));
  assert.ok(asked.indexOf("cmd_open_project /shelf/Other") < asked.indexOf(`cmd_open_project ${book.path}`));

  // A list the backend refuses: its sentence on the error line once the desk boots.
  backend({
    get_recent_projects: () => {
      throw new Error("the recent list cannot be read");
    },
  });
  const refused = new StartDesk();
  refused.take(new Desk(refused.store));
  await until("the refusal shown", () => refused.state.error === "the recent list cannot be read");
});
