// A new project's name becomes one folder inside the chosen one, as the backend also insists:
// joined as a path, "../x" or "/abs" would put it elsewhere, "." or "" in the chosen folder itself.
export const isFolderName = (name: string) =>
  name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0");
