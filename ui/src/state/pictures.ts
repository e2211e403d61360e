// Pictures on the page: an asset's bytes from cmd_get_asset_data as a blob: address (the
// window's policy takes images from the page, data: and blob: only, so a web address is never
// loaded). One address per record as it stands: a record changed since (reconnected, imported)
// reads again and lets the old address go.
export interface AssetBytes {
  mime_type: string;
  data: number[];
}

export interface PictureSource {
  read(assetId: string): Promise<AssetBytes>;
  /** URL.createObjectURL and its revoke; the tests give their own. */
  makeUrl?(blob: Blob): string;
  dropUrl?(url: string): void;
}

/** The record's version a picture was read for: a change of either makes it stale. */
export interface PictureKey {
  id: string;
  updated_at: string;
  path: string;
}

export class Pictures {
  private readonly shown = new Map<string, { version: string; url: Promise<string> }>();

  constructor(private readonly source: PictureSource) {}

  /** The picture's address; rejects with the backend's sentence, or when the bytes are no picture. */
  url(asset: PictureKey): Promise<string> {
    const version = `${asset.updated_at}\n${asset.path}`;
    const kept = this.shown.get(asset.id);
    if (kept?.version === version) return kept.url;
    if (kept) this.drop(asset.id);
    const url = this.source.read(asset.id).then((bytes) => {
      if (!bytes.mime_type.startsWith("image/")) throw new Error(bytes.mime_type);
      const blob = new Blob([new Uint8Array(bytes.data)], { type: bytes.mime_type });
      return (this.source.makeUrl ?? URL.createObjectURL)(blob);
    });
    // A failed read is not kept: the next look tries again.
    url.catch(() => this.shown.get(asset.id)?.url === url && this.shown.delete(asset.id));
    this.shown.set(asset.id, { version, url });
    return url;
  }

  /** Lets every address go (the project closed). */
  clear(): void {
    for (const id of [...this.shown.keys()]) this.drop(id);
  }

  private drop(id: string) {
    const kept = this.shown.get(id);
    this.shown.delete(id);
    kept?.url.then(
      (url) => (this.source.dropUrl ?? URL.revokeObjectURL)(url),
      () => {},
    );
  }
}
