// A media file the page opened: its path and the address the page reads it at.
export interface MediaResource {
  path: string;
  resourceUrl: string;
}
