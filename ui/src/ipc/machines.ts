// Machine events: `send_fsm_event` only queues an event, and a state that refuses it answers
// nothing at all, so a wait on the state-change event has a time limit, after which the state
// is read back and named in the error.
import { invoke, listen } from "./bridge";

declare module "./bridge" {
  interface Answers {
    send_fsm_event: null;
    get_fsm_state: string;
  }
}

export const WAIT_LIMIT_MS = 2000;

export const sendEvent = (fsmId: string, event: string) => invoke("send_fsm_event", { fsmId, event });
export const readState = (fsmId: string) => invoke("get_fsm_state", { fsmId });

/** Sends `event` and waits until machine `fsmId` is in state `to`. */
export async function transition(fsmId: string, event: string, to: string, limitMs = WAIT_LIMIT_MS): Promise<void> {
  let stop = () => {};
  const reached = new Promise<boolean>((done) => {
    const timer = setTimeout(() => done(false), limitMs);
    const unlisten = listen(`fsm-state-changed:${fsmId}`, (change: { to?: string }) => {
      if (change?.to === to) done(true);
    });
    stop = () => {
      clearTimeout(timer);
      unlisten();
    };
  });
  try {
    await sendEvent(fsmId, event);
    if (await reached) return;
  } finally {
    stop();
  }
  const now = await readState(fsmId);
  if (now !== to) throw new Error(`${fsmId} did not take ${event}: it is ${now}, not ${to}`);
}
