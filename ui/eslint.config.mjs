// The page's linter: the recommended rules of JavaScript and TypeScript, and the hooks' rules
// with their dependency lists checked.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

const node = Object.fromEntries(["process", "console", "URL", "setTimeout"].map((name) => [name, "readonly"]));

export default tseslint.config(
  { ignores: ["node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // The stored JSON the codec and the tests read comes in many shapes; each is narrowed where it is read.
      "@typescript-eslint/no-explicit-any": "off",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", ignoreRestSiblings: true }],
    },
  },
  // The build and the recorders run in node.
  { files: ["**/*.mjs"], languageOptions: { globals: node } },
);
