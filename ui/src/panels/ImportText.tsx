// The Convert panel's import: "Import a text…" opens the file dialog, what the file holds is
// shown with the keyboard on Import (Escape cancels), and the new bind opens in the binder.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Desk, ReadsDesk } from "../state/desk";
import { ImportFlow, analysisRows, nextPaint, type ImportCommands, type ImportStep } from "../state/import_text";
import { t } from "../i18n/labels";

const ERRORS = {
  dialog: "import.error.dialog",
  analyze: "import.error.analyze",
  import: "import.error.import",
  show: "import.error.show",
} as const;

/** What the import needs of the desk. */
export type ImportHost = ReadsDesk<"project"> & Pick<Desk, "showImported">;

export function ImportSection({
  desk,
  backend,
  painted = nextPaint,
}: {
  desk: ImportHost;
  backend: ImportCommands;
  painted?: () => Promise<void>;
}) {
  const [step, setStep] = useState<ImportStep>({ step: "idle" });
  const flow = useMemo(
    () =>
      new ImportFlow(
        {
          choose: (filters) => backend.choose(t("import.dialog_title"), filters),
          analyze: backend.analyze,
          importText: backend.importText,
          painted,
          shown: (imported) => desk.showImported(imported),
        },
        setStep,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one flow per backend: a new one would drop the step in progress
    [backend],
  );
  const confirmButton = useRef<HTMLButtonElement>(null);
  const chooseButton = useRef<HTMLButtonElement>(null);
  // The keyboard goes to what comes next; a button disabled while it ran has let it go.
  useEffect(() => {
    if (step.step === "confirm") confirmButton.current?.focus();
    else if (
      (step.step === "idle" || step.step === "failed") &&
      (!document.activeElement || document.activeElement === document.body)
    )
      (step.step === "failed" && step.what === "import" ? confirmButton : chooseButton).current?.focus();
  }, [step]);

  const choose = () =>
    void flow.choose([
      { name: t("import.filter.text"), extensions: ["txt"] },
      { name: t("import.filter.all"), extensions: ["*"] },
    ]);
  const confirm = () => {
    const path = desk.state.project?.path;
    if (path) void flow.confirm(path);
  };
  const shown = "analysis" in step && step.analysis ? step : null;
  const retry = step.step === "failed" && step.what === "import";
  return (
    <div
      class="convert-import"
      aria-busy={flow.busy}
      onKeyDown={(e) => {
        if (e.key === "Escape" && (step.step === "confirm" || retry)) {
          e.preventDefault();
          flow.cancel();
        }
      }}
    >
      <h2>{t("convert.import")}</h2>
      <button type="button" ref={chooseButton} onClick={choose} disabled={flow.busy}>
        {t("import.choose")}
      </button>
      {shown?.analysis && (
        <dl class="import-summary">
          {analysisRows(shown.path!, shown.analysis, (key) => t(key)).map((row) => [
            <dt key={`${row.label}-l`}>{t(row.label)}</dt>,
            <dd key={`${row.label}-v`}>{row.value}</dd>,
          ])}
        </dl>
      )}
      {(step.step === "confirm" || step.step === "importing" || retry) && (
        <div class="import-actions">
          <button type="button" ref={confirmButton} onClick={confirm} disabled={flow.busy}>
            {t("import.confirm")}
          </button>
          <button type="button" onClick={() => flow.cancel()} disabled={flow.busy}>
            {t("import.cancel")}
          </button>
        </div>
      )}
      <p class="status" aria-live="polite">
        {step.step === "analyzing" && t("import.analyzing")}
        {step.step === "importing" && t("import.running")}
      </p>
      {step.step === "failed" && (
        <p class="error" role="alert">
          {t(ERRORS[step.what], { error: step.error })}
        </p>
      )}
    </div>
  );
}
