// The values that cross the bridge, apart from the bridge itself so the
// generated command table can name them.
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// A reply that carries bytes instead of JSON arrives as an ArrayBuffer.
export type Reply = Json | ArrayBuffer;
