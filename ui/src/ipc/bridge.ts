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

/** Runs a command; a refusal rejects with the backend's sentence as the error's message. */
export async function invoke<T = any>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = JSON.parse(await post({ cmd, args }));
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
