// A new project's name becomes one folder inside the chosen one, as the backend also insists:
// joined as a path, "../x" or "/abs" would put it elsewhere, "." or "" in the chosen folder itself.
export const isFolderName = (name: string) =>
  name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0");

// White space typed at either end (an ideographic space too) is no part of the name: a folder
// "長編 " reads as "長編" in every listing, and cannot be told from it.
export const projectName = (typed: string) => typed.trim();
