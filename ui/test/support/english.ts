// The page's labels in English, as a page that starts in English has them before its view renders.
import { setLang } from "../../src/i18n/labels";

await setLang("en", null, async () => {});
