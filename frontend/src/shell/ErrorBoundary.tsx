import { Component, type ErrorInfo, type ReactNode } from "react";
import "./ErrorBoundary.css";

interface Props {
  children?: ReactNode;
}

interface State {
  hasError: boolean;
  error: unknown;
}

function describe(error: unknown): string {
  if (error instanceof Error) return error.stack || error.message;
  return String(error);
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
          <pre className="error-screen__trace">{describe(this.state.error)}</pre>
          <button type="button" className="error-screen__reload" onClick={() => window.location.reload()}>
            再読み込み
          </button>
        </div>
      </div>
    );
  }
}
