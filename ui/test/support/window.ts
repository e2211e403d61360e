// A window for the bridge outside WebKit: what the page posts is kept, and answered ok with null.
export const posted: { cmd?: string; args?: Record<string, unknown> }[] = [];
(globalThis as any).window = {
  webkit: {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          posted.push(JSON.parse(text));
          return JSON.stringify({ ok: true, value: null });
        },
      },
    },
  },
};
