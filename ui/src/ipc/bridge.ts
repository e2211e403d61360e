// The page's one way to the backend: named commands answered through the window's script
// message handler, and events the shell delivers by calling window.__ostrelEvent.
declare global {
  interface Window {
    webkit?: { messageHandlers: { ipc: { postMessage(text: string): Promise<string> } } };
    __ostrelEvent?: (name: string, text: string) => void;
  }
}

import type { rows } from "./rows.gen";

type Handler = (payload: any) => void;
const listeners = new Map<string, Set<Handler>>();

function post(message: unknown): Promise<string> {
  const ipc = window.webkit?.messageHandlers.ipc;
  if (!ipc) return Promise.reject(new Error("The page runs outside its window"));
  return ipc.postMessage(JSON.stringify(message));
}

/** A command as the debug view lists it: when it was sent, how long its answer took, and how it ended. */
export interface CallRecord {
  cmd: string;
  at: number;
  ms: number;
  ok: boolean;
}
/** How many of the last calls are kept. */
export const CALLS_KEPT = 50;
const calls: CallRecord[] = [];

function record(cmd: string, at: number, started: number, ok: boolean) {
  calls.push({ cmd, at, ms: performance.now() - started, ok });
  if (calls.length > CALLS_KEPT) calls.shift();
}

/** The last answered calls, the latest first. */
export const recentCalls = (): CallRecord[] => calls.slice().reverse();

type Row = (typeof rows.commands)[number];
/** A command of the backend's table (rows.gen.ts). */
export type CommandName = Row["name"];
/** An event the backend sends; each machine's change comes once more as "fsm-state-changed:<machine id>". */
export type EventName = (typeof rows.events)[number] | `fsm-state-changed:${string}`;

/** The page's value of each argument type of the rows. */
interface ArgValues {
  String: string;
  OptionalString: string | null;
  Boolean: boolean;
  OptionalBoolean: boolean | null;
  U32: number;
  I32: number;
  I64: number;
  U64: number;
  Number: number;
  Json: unknown;
  ByteArray: number[];
  StringArray: string[];
  Record: object;
}
type OptionalArg = "OptionalString" | "OptionalBoolean";
type ArgOf<C extends CommandName> = Extract<Row, { name: C }>["args"][number];
/** A command's arguments by its row: an optional type's key may be left out. */
export type ArgsOf<C extends CommandName> = C extends CommandName
  ? [ArgOf<C>] extends [never]
    ? Record<string, never>
    : { [A in ArgOf<C> as A[1] extends OptionalArg ? never : A[0]]: ArgValues[A[1]] } & {
        [A in ArgOf<C> as A[1] extends OptionalArg ? A[0] : never]?: ArgValues[A[1]];
      }
  : never;

/**
 * Each command's answer, declared once beside the type it answers (`declare module
 * "../ipc/bridge" { interface Answers { cmd_x: X } }`); a command is called only once its
 * answer is declared.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- each module declares its own commands into it
export interface Answers {}
/** A command the page calls. */
export type Invocable = CommandName & keyof Answers;
type NoArgs<C extends Invocable> = Record<string, never> extends ArgsOf<C> ? C : never;

/** Runs a command; a refusal rejects with the backend's sentence as the error's message. */
export function invoke<C extends Invocable>(cmd: C & NoArgs<C>): Promise<Answers[C]>;
export function invoke<C extends Invocable>(cmd: C, args: ArgsOf<C>): Promise<Answers[C]>;
export async function invoke(cmd: string, args: object = {}): Promise<unknown> {
  const at = Date.now();
  const started = performance.now();
  let reply;
  try {
    reply = JSON.parse(await post({ cmd, args }));
  } catch (e) {
    record(cmd, at, started, false);
    throw e;
  }
  record(cmd, at, started, reply.ok === true);
  if (!reply.ok) throw new Error(typeof reply.value === "string" ? reply.value : JSON.stringify(reply.value));
  return reply.value;
}

export function emit(event: string, payload: unknown = null): Promise<string> {
  return post({ event, payload });
}

/** Listens to an event until the returned function is called. */
export function listen(event: EventName, handler: Handler): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}

// The events that came while they are held, in their order.
let held: [string, unknown][] | null = null;

/**
 * Keeps every event from now on until the returned function is called, which delivers them in
 * the order they came: the page's start holds them until the desk, read after the first paint,
 * listens.
 */
export function holdEvents(): () => void {
  held ??= [];
  return () => {
    const events = held ?? [];
    held = null;
    for (const [name, payload] of events) deliver(name, payload);
  };
}

export function deliver(name: string, payload: unknown): void {
  if (held) {
    held.push([name, payload]);
    return;
  }
  for (const handler of [...(listeners.get(name) ?? [])]) handler(payload);
}

window.__ostrelEvent = (name, text) => deliver(name, JSON.parse(text));
