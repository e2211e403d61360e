// The page's one way to the backend: named commands answered through the window's script
// message handler, and events the shell delivers by calling window.__ostrelEvent.
declare global {
  interface Window {
    webkit?: { messageHandlers: { ipc: { postMessage(text: string): Promise<string> } } };
    __ostrelEvent?: (name: string, text: string) => void;
  }
}

type Handler = (payload: any) => void;
const listeners = new Map<string, Set<Handler>>();

function post(message: unknown): Promise<string> {
  const ipc = window.webkit?.messageHandlers.ipc;
  if (!ipc) return Promise.reject(new Error("The page runs outside its window"));
  return ipc.postMessage(JSON.stringify(message));
}

/** A command as the debug view lists it: when it was sent, how long its answer took, and how it ended. */
export interface CallRecord { cmd: string; at: number; ms: number; ok: boolean }
/** How many of the last calls are kept. */
export const CALLS_KEPT = 50;
const calls: CallRecord[] = [];

function record(cmd: string, at: number, started: number, ok: boolean) {
  calls.push({ cmd, at, ms: performance.now() - started, ok });
  if (calls.length > CALLS_KEPT) calls.shift();
}

/** The last answered calls, the latest first. */
export const recentCalls = (): CallRecord[] => calls.slice().reverse();

/** Runs a command; a refusal rejects with the backend's sentence as the error's message. */
export async function invoke<T = any>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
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
  return reply.value as T;
}

export function emit(event: string, payload: unknown = null): Promise<string> {
  return post({ event, payload });
}

/** Listens to an event until the returned function is called. */
export function listen(event: string, handler: Handler): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}

export function deliver(name: string, payload: unknown): void {
  for (const handler of [...(listeners.get(name) ?? [])]) handler(payload);
}

window.__ostrelEvent = (name, text) => deliver(name, JSON.parse(text));
