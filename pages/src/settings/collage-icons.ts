// The pictures of the layer rows' buttons, one stroke path each on a 24×24
// grid, drawn like the gallery's.
export const LAYER_ICONS: Record<string, string> = {
  lock: 'M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3',
  unlock: 'M6 11h12v9H6zM8 11V8a4 4 0 0 1 7.5-2',
  edit: 'M4 20l4-1 11-11-3-3L5 16z',
  'rotate-left': 'M4 4v5h5M4.6 9A8 8 0 1 1 6 17',
  'rotate-right': 'M20 4v5h-5M19.4 9A8 8 0 1 0 18 17',
  front: 'M9 9h11v11H9zM4 15V4h11v2',
  back: 'M4 4h11v11H4zM20 9v11H9v-2',
  'new-folder': 'M3 6h6l2 2h10v11H3zM12 13.5h5M14.5 11v5',
  mirror: 'M12 3v18M9 7l-5 5 5 5zM15 7l5 5-5 5z',
  frame: 'M3 3h18v18H3zM7 7h10v10H7z',
  remove: 'M5 7h14M10 7V4h4v3M7 7l1 13h8l1-13',
};
