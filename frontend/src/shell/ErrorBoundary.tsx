import { Component, type ErrorInfo, type ReactNode } from "react";
import "./ErrorBoundary.css";

interface Props {
  children?: ReactNode;
}

interface State {
  hasError: boolean;
  error: unknown;
}

/**
 * The error as the screen shows it: its name and message, then the stack.
 * WebKit's `stack` holds only the frames, so the message would be lost;
 * an engine whose stack begins with the message line does not get it twice.
 */
export function describeError(error: unknown): string {
  if (!(error instanceof Error)) return String(error);
  const head = String(error);
  const stack = typeof error.stack === "string" ? error.stack.trim() : "";
  if (!stack) return head;
  return stack.startsWith(head) ? stack : `${head}\n${stack}`;
}

/** Replaces the whole window with an error screen when rendering throws. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error };
  }

  override componentDidCatch(_error: unknown, _info: ErrorInfo): void {
    // The screen is the whole report.
  }

  override render() {
    if (!this.state.hasError) return this.props.children;
    return (
      <div className="error-screen" role="alert">
        <div className="error-screen__box">
          <h1 className="error-screen__title">画面描画エラーが発生しました</h1>
          <p className="error-screen__hint">以下のエラー内容をご確認ください：</p>
          <pre className="error-screen__trace">{describeError(this.state.error)}</pre>
          <button type="button" className="error-screen__reload" onClick={() => window.location.reload()}>
            再読み込み
          </button>
        </div>
      </div>
    );
  }
}
