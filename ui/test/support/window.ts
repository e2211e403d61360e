// A window for the bridge outside WebKit: what the page posts is kept, and answered ok with the
// value `answers` holds for its command, null by default.
export const posted: { cmd?: string; args?: Record<string, unknown> }[] = [];
export const answers = new Map<string, unknown>();
(globalThis as any).window = {
  webkit: {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const message = JSON.parse(text);
          posted.push(message);
          return JSON.stringify({ ok: true, value: answers.get(message.cmd) ?? null });
        },
      },
    },
  },
};
