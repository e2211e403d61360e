// The editing session in the statistics (open_wr_session, close_wr_session): open while a
// project is on show and the window is active, closed when either ends and at the exit, with
// its seconds as focused ones (it is open only while the window is). Their sum is the time the
// Activity panel shows the app ran. Calls go one at a time, in the order the changes came.
export interface WritingSessionOptions {
  open: (projectId: string, startTs: number) => Promise<number>;
  close: (sessionId: number, endTs: number, focusSecs: number) => Promise<unknown>;
  now?: () => number;
}

export class WritingSession {
  private projectId: string | null = null;
  private active = false;
  private current: { projectId: string; id: number; start: number } | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private readonly now: () => number;

  constructor(private readonly options: WritingSessionOptions) {
    this.now = options.now ?? Date.now;
  }

  /** The project on show (null: none). */
  setProject(projectId: string | null): Promise<unknown> {
    this.projectId = projectId;
    return this.update();
  }

  /** Whether the window is active. */
  setActive(active: boolean): Promise<unknown> {
    this.active = active;
    return this.update();
  }

  /** The exit: the session on record is closed (a later change opens another). */
  end(): Promise<unknown> {
    return this.run(() => this.closeCurrent());
  }

  private update(): Promise<unknown> {
    return this.run(async () => {
      const wanted = this.active ? this.projectId : null;
      if (this.current && this.current.projectId !== wanted) await this.closeCurrent();
      if (wanted && !this.current) {
        const start = this.now();
        this.current = { projectId: wanted, id: await this.options.open(wanted, start), start };
      }
    });
  }

  private async closeCurrent() {
    const session = this.current;
    if (!session) return;
    this.current = null;
    const end = this.now();
    await this.options.close(session.id, end, Math.round((end - session.start) / 1000));
  }

  // A refused call leaves the next change to try again.
  private run(step: () => Promise<void>): Promise<unknown> {
    this.chain = this.chain.then(step).catch(() => {});
    return this.chain;
  }
}
