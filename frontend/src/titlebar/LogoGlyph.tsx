export interface LogoGlyphProps {
  size?: number;
  className?: string;
  strokeWidth?: number;
}

/** The product's line-drawn logo, stroked in the current text colour. */
export function LogoGlyph({ size = 24, className = "", strokeWidth = 2 }: LogoGlyphProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden="true"
    >
      <polygon points="12 19 4 10 3 4 9 6 12 10 15 6 21 4 20 10 12 19" />
      <polyline points="7.5 14 12 16 16.5 14" />
      <circle cx="12" cy="18.5" r="0.8" fill="currentColor" />
    </svg>
  );
}
