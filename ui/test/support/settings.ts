// The backend's answers to the settings, legal and debug commands (test/fixtures/record-settings.mjs),
// answered through the page's bridge as the window would: a refusal as the backend's sentence.
import fixtures from "../fixtures/settings-fixtures.json";
import { installDom } from "./dom";

interface Call {
  invoke: string;
  args: Record<string, any>;
  ok?: any;
  err?: string;
}
export const CALLS: Call[] = fixtures.calls as Call[];
/** The same project with its project file made an older format's. */
export const OLDER: Call[] = fixtures.older as Call[];
/** The recorded project's folder as the answers name it. */
export const FOLDER = "<temp>/p/corpus";

export function recorded(invoke: string, args: Record<string, unknown> = {}, calls = CALLS): Call {
  const found = calls.find((c) => c.invoke === invoke && JSON.stringify(c.args) === JSON.stringify(args));
  if (!found) throw new Error(`no recorded ${invoke} ${JSON.stringify(args)}`);
  return found;
}

/** The bridge answers from the recording; `refuse` makes a command fail with a sentence; every call is kept. */
export function answerFromRecording(refuse: Record<string, string> = {}, calls = CALLS): { cmd: string; args: any }[] {
  installDom();
  const asked: { cmd: string; args: any }[] = [];
  (window as any).webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text);
          asked.push({ cmd, args });
          if (cmd in refuse) return JSON.stringify({ ok: false, value: refuse[cmd] });
          const call = recorded(cmd, args, calls);
          return JSON.stringify("ok" in call ? { ok: true, value: call.ok } : { ok: false, value: call.err });
        },
      },
    },
  };
  return asked;
}
